// The exported base of the session facades: the identity of one session (its session id, stream
// id, alias, user agent and live-API host) over the session and its schedule, which the derived
// facade owns. The play facade derives from it as well as the publish facade.
//
// Hosts use the class through this header, so its layout is part of the interface: the two
// pointers, then the two 256-byte texts; the virtual operations in the order declared. The
// destructor is not virtual: hosts destroy a facade through its own type.
#ifndef ENGINE_SESSIONS_OSTREL_BASE_SDK_H_
#define ENGINE_SESSIONS_OSTREL_BASE_SDK_H_

#include <cstddef>

#include "engine/ostrel_export.h"

namespace ostrel {

class BaseSDKInternal;
class BaseSchedule;

class OSTREL_EXPORT BaseSDK {
 public:
  static constexpr size_t kTextSize = 256;

  // Empty session id; no session and no schedule.
  BaseSDK();
  // Copies both pointers and both texts: the copy names the same session.
  BaseSDK(const BaseSDK& other);
  BaseSDK& operator=(const BaseSDK& other);
  ~BaseSDK();

  // The session's stream id as 32 hex digits, kept in this object until the next call.
  virtual const char* GetStreamId();
  // Reads either text form of a stream id into the session's identity.
  virtual int SetStreamId(const char* text);
  // A new session id, for the session and its schedule alike.
  virtual void UpdateSessionId();
  // The alias the schedule publishes or plays under.
  virtual const char* GetStreamAlias();

  // The live-API host of the schedule; a null text changes nothing.
  int SetQapiUrl(const char* url);
  const char* GetQapiUrl();
  // The user agent of the schedule's and the session's requests; a null text changes nothing.
  int SetUserAgent(const char* user_agent);

 protected:
  // Set by the derived facade to its session and that session's schedule.
  BaseSDKInternal* session_ = nullptr;
  BaseSchedule* schedule_ = nullptr;
  char session_id_[kTextSize] = {};
  char stream_id_[kTextSize] = {};
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_OSTREL_BASE_SDK_H_
