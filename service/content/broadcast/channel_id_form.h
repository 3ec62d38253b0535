// The form of the channel ids the plug-ins make: "<pid>.<counter>.<random>\<secret>". A
// running service takes a handed-over id from any process of the user, so it takes nothing
// else.
#ifndef SERVICE_CONTENT_BROADCAST_CHANNEL_ID_FORM_H_
#define SERVICE_CONTENT_BROADCAST_CHANNEL_ID_FORM_H_

#include <cstddef>
#include <string_view>

namespace content {

// The longest such id: four 10-digit numbers and their three separators.
inline constexpr size_t kLongestChannelId = 4 * 10 + 3;

// True when `id` is four decimal numbers without sign or leading zero, the first three joined
// by dots and the last after a backslash, each within the range the plug-ins draw it from:
// the process id 1..4294967295, the counter 0..4294967295, the random number 0..2147483647 and
// the secret 1..2147483647.
bool IsWellFormedChannelId(std::u16string_view id);

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_CHANNEL_ID_FORM_H_
