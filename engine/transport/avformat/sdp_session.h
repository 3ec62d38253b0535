// The session-level values of one SDP description.
#ifndef ENGINE_TRANSPORT_AVFORMAT_SDP_SESSION_H_
#define ENGINE_TRANSPORT_AVFORMAT_SDP_SESSION_H_

#include <string>

namespace avformat {

struct SdpSession {
  int version = 0;          // v=
  int session_id = 0;       // o= second word
  int session_version = 0;  // o= third word
  int start_time = 0;       // t= first number
  int stop_time = 0;        // t= second number
  // TTL written into c= lines; parsing never sets it (a TTL on a c= line is ignored).
  int time_to_live = 0;
  std::string origin_user_name;     // o= first word
  std::string origin_address;       // o= sixth word
  std::string origin_address_type;  // o= fifth word
  std::string connection_address;   // session-level c=
  // Only written: the session-level c= line carries it when the text is generated.
  std::string connection_address_type;
  std::string session_name;  // s=
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_SDP_SESSION_H_
