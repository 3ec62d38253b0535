// The service's process-wide view of the per-user settings file settings.ini (local
// recording, the logo switch, the play-by-alias alias, the report library's local log) and the
// holder of the three switches the page sets: the publishing protocol, the portrait flag and
// the logo flag. Media and frame code ask the one instance wherever they need a value.
#ifndef SERVICE_MEDIA_BASE_LOCAL_PROFILE_H_
#define SERVICE_MEDIA_BASE_LOCAL_PROFILE_H_

#include <cstdint>

#include "base/files/file_path.h"

namespace media {

class LocalProfile {
 public:
  // The process-wide LocalProfileImpl, made on first use (safely from any thread) and never
  // destroyed; making it reads the settings file once.
  static LocalProfile* GetInstance();

  virtual bool IsRecordEnabled() const = 0;
  // The recording folder; empty when there is none.
  virtual base::FilePath GetRecordPath() const = 0;
  virtual bool IsLogoEnabled() const = 0;
  virtual void SetLogoEnabled(bool enabled) = 0;
  // publish_protocol.h names the values.
  virtual void SetProtocol(int32_t protocol) = 0;
  virtual int32_t GetProtocol() const = 0;
  virtual void SetVertical(bool vertical) = 0;
  virtual bool IsVertical() const = 0;
  // Reads "alias" and "aliasnums" from the file again (the values held stay when the file is
  // gone), stores the count and returns the alias, valid until the next call. Main thread.
  virtual const char* GetAlias(int32_t* count) = 0;

 protected:
  ~LocalProfile() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_LOCAL_PROFILE_H_
