// The size of one preview picture in the shared section that MSG_Render hands over.
#ifndef IPC_MESSAGES_RENDER_PARAM_H_
#define IPC_MESSAGES_RENDER_PARAM_H_

#include <cstdint>

#include "ipc/ipc_message_utils.h"

struct RenderParam {
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const RenderParam& other) const = default;
};

namespace IPC {

template <>
struct ParamTraits<RenderParam> {
  static void Write(Message* m, const RenderParam& p);
  static bool Read(const Message& m, PickleIterator* iter, RenderParam* r);
};

}  // namespace IPC

#endif  // IPC_MESSAGES_RENDER_PARAM_H_
