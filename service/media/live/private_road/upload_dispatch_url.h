// The request of the upload-address service ("where may this stream be published?"), and the
// forms of it and of its answer that may go into log lines and reports.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_UPLOAD_DISPATCH_URL_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_UPLOAD_DISPATCH_URL_H_

#include <ctime>
#include <string>

#include "service/media/base/live_params.h"

namespace media {

inline constexpr char kUploadAddressUrlVariable[] = "SORVETIL_UPLOAD_ADDR_URL";

// The service's endpoint: the deployment's upload-address URL (the environment variable when
// set and not empty, else the build's default) followed by "Upload" after exactly one '/'.
std::string UploadDispatchEndpoint();
// `base` with its trailing slashes replaced by one, then "Upload".
std::string JoinUploadPath(const std::string& base);

// "ENDPOINT?Version=2.0&Timestamp=...&Caller=Plugin&CallerVersion=6.0.0.1&AppId=..&Token=..
// &Action=Schedule&StreamName=..[&ExpectIdc=..][&ExpectIp=..]" with every value
// percent-encoded, so a page's text cannot add parameters of its own. The time stamp is
// `local_time` with a "Z", as the service expects it from this caller.
std::string BuildUploadDispatchUrl(const std::string& endpoint, const LiveParams& params,
                                   const std::tm& local_time);

// Every byte but letters, digits and - _ . ~ as "%XX".
std::string PercentEncode(const std::string& text);

// The URL with the value of its query parameter `name` made empty ("Token" for log lines).
std::string BlankQueryValue(const std::string& url, const std::string& name);

// A JSON text with the string value of every member named `name` made empty, for answers
// quoted into log lines and reports; text that is no JSON is blanked the same way as far as
// it looks like a member.
std::string BlankJsonStringMember(const std::string& json, const std::string& name);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_UPLOAD_DISPATCH_URL_H_
