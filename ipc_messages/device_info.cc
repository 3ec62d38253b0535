/*
 * Writes and reads a device as id, name and flag, in that order both ways.
 */
#include "ipc_messages/device_info.h"

namespace IPC {

void ParamTraits<DeviceInfo>::Write(Message* m, const DeviceInfo& p) {
  WriteParams(m, p.id, p.name, p.flag);
}

bool ParamTraits<DeviceInfo>::Read(const Message& m, PickleIterator* iter, DeviceInfo* r) {
  return ReadParams(m, iter, &r->id, &r->name, &r->flag);
}

}  // namespace IPC
