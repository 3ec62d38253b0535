/*
 * Writes and reads a picture size with the width before the height in both directions.
 */
#include "ipc_messages/render_param.h"

namespace IPC {

void ParamTraits<RenderParam>::Write(Message* m, const RenderParam& p) {
  WriteParams(m, p.width, p.height);
}

bool ParamTraits<RenderParam>::Read(const Message& m, PickleIterator* iter, RenderParam* r) {
  return ReadParams(m, iter, &r->width, &r->height);
}

}  // namespace IPC
