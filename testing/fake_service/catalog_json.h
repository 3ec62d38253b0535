// The catalog's messages as JSON, both ways: what the fake service records of a received
// message, and how a test script names a message for it to send.
//
//   {"name":"MSG_UploadStatus","type":65687,"fields":[1000,"上传成功"]}
//
// Fields come in the catalog's order: strings of either kind as UTF-8 text, device lists as
// arrays of {"id","name","flag"}, MSG_InitPlugin's record as its five values, and the preview
// descriptor as the size of its section when received. To send, the descriptor is a size (a
// sealed memfd of that many zero bytes), {"file": path, "section_size": n, "sealed": bool}
// (a memfd holding the file's bytes: a picture) or {"pipe": true} (no section at all).
#ifndef TESTING_FAKE_SERVICE_CATALOG_JSON_H_
#define TESTING_FAKE_SERVICE_CATALOG_JSON_H_

#include <memory>
#include <string>

#include "ipc/ipc_message.h"
#include "json/json.h"

namespace fake_service {

// {"name", "type", "fields"}; "fields" is null when the message cannot be read as its type,
// and "name" null for a type outside the catalog.
Json::Value MessageToJson(const IPC::Message& message);

// A message of the catalog built from its name and fields; null for an unknown name or fields
// that do not fit.
std::unique_ptr<IPC::Message> MessageFromJson(const std::string& name, const Json::Value& fields);

}  // namespace fake_service

#endif  // TESTING_FAKE_SERVICE_CATALOG_JSON_H_
