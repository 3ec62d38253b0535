// Load flags of a URL request. This kit keeps no cache and no cookies, so the flags that say
// "do not use them" are what every request gets anyway; they are accepted for callers that
// state them.
#ifndef NET_LOAD_FLAGS_H_
#define NET_LOAD_FLAGS_H_

namespace net {

enum LoadFlags {
  LOAD_NORMAL = 0,
  LOAD_BYPASS_CACHE = 1 << 1,
  LOAD_DISABLE_CACHE = 1 << 4,
  LOAD_DO_NOT_SAVE_COOKIES = 1 << 14,
};

}  // namespace net

#endif  // NET_LOAD_FLAGS_H_
