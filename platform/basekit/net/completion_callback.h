// Told the result of an operation that answered ERR_IO_PENDING: a byte count or a net error.
#ifndef NET_COMPLETION_CALLBACK_H_
#define NET_COMPLETION_CALLBACK_H_

#include "base/callback.h"

namespace net {

using CompletionCallback = base::Callback<void(int)>;

}  // namespace net

#endif  // NET_COMPLETION_CALLBACK_H_
