/*
 * Converts catalog messages to JSON and back by walking their field types at compile time.
 * Overloads of ToJson and FromJson handle single values; FieldsOf and BuildFrom apply them across
 * a message's fields, and Catalog picks the message type by id or by name. A new field type needs
 * an overload in both directions, and a new message an entry in AllMessages. Descriptors are the
 * one kind of field with ownership: recording a received one closes it, and one made for sending
 * is closed after the message has been built.
 */
#include "testing/fake_service/catalog_json.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/winstub/scoped_fd.h"

namespace fake_service {

namespace {

// One field as JSON, and back.
Json::Value ToJson(bool v) { return v; }
Json::Value ToJson(int32_t v) { return v; }
Json::Value ToJson(uint32_t v) { return v; }
// The cast gives jsoncpp its own 64-bit type, whichever type int64_t is on the platform.
Json::Value ToJson(int64_t v) { return Json::Int64(v); }
Json::Value ToJson(double v) { return v; }
Json::Value ToJson(const std::string& v) { return v; }
Json::Value ToJson(const std::u16string& v) { return base::UTF16ToUTF8(v); }
Json::Value ToJson(const DeviceInfo& v) {
  Json::Value device(Json::objectValue);
  device["id"] = v.id;
  device["name"] = v.name;
  device["flag"] = v.flag;
  return device;
}
Json::Value ToJson(const RenderParam& v) {
  Json::Value size(Json::arrayValue);
  size.append(v.width);
  size.append(v.height);
  return size;
}
// Uses up the descriptor: the size is read by seeking to the end, then it is closed, so convert a
// received value only once. A pipe cannot seek and is recorded as -1, as is a missing descriptor.
Json::Value ToJson(const IPC::FileDescriptorForTransit& v) {
  off_t size = v.fd >= 0 ? ::lseek(v.fd, 0, SEEK_END) : -1;
  if (v.fd >= 0) ::close(v.fd);
  return Json::Int64(size);
}
template <class T>
Json::Value ToJson(const std::vector<T>& v) {
  Json::Value list(Json::arrayValue);
  for (const T& element : v) list.append(ToJson(element));
  return list;
}

// Each scalar overload checks the JSON type and range before converting and leaves *v alone on a
// mismatch. For example, 3000000000 is refused for int32_t but fits uint32_t and int64_t.
bool FromJson(const Json::Value& j, bool* v) {
  if (!j.isBool()) return false;
  *v = j.asBool();
  return true;
}
bool FromJson(const Json::Value& j, int32_t* v) {
  if (!j.isInt()) return false;
  *v = j.asInt();
  return true;
}
bool FromJson(const Json::Value& j, uint32_t* v) {
  if (!j.isUInt()) return false;
  *v = j.asUInt();
  return true;
}
bool FromJson(const Json::Value& j, int64_t* v) {
  if (!j.isInt64()) return false;
  *v = j.asInt64();
  return true;
}
bool FromJson(const Json::Value& j, double* v) {
  if (!j.isNumeric()) return false;
  *v = j.asDouble();
  return true;
}
bool FromJson(const Json::Value& j, std::string* v) {
  if (!j.isString()) return false;
  *v = j.asString();
  return true;
}
bool FromJson(const Json::Value& j, std::u16string* v) {
  if (!j.isString()) return false;
  *v = base::UTF8ToUTF16(j.asString());
  return true;
}
// A missing key reads as null, which is neither string nor bool, so all three keys are required.
bool FromJson(const Json::Value& j, DeviceInfo* v) {
  return j.isObject() && FromJson(j["id"], &v->id) && FromJson(j["name"], &v->name) &&
         FromJson(j["flag"], &v->flag);
}
bool FromJson(const Json::Value& j, RenderParam* v) {
  return j.isArray() && j.size() == 2 && FromJson(j[0], &v->width) &&
         FromJson(j[1], &v->height);
}
// The descriptor a test asks for: a number is a sealed section of that many zero bytes; an
// object {"file": path, "section_size": n, "sealed": bool} a section holding the file's bytes
// (section_size defaults to the file's size, sealed to true); {"pipe": true} the read end of
// a pipe, which is no section at all. The message carries a duplicate; BuildFrom closes this
// one once the message is made.
int SectionOfFile(const Json::Value& j) {
  // ScopedFd closes the file and the section on every early return below.
  winstub::ScopedFd file(::open(j["file"].asCString(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!file.is_valid() || ::fstat(file.get(), &info) != 0) return -1;
  const Json::Value section_size = j.get("section_size", Json::Int64(info.st_size));
  if (!section_size.isInt64() || section_size.asInt64() < 0) return -1;
  winstub::ScopedFd section(::memfd_create("fake_section", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!section.is_valid() || ::ftruncate(section.get(), section_size.asInt64()) != 0) return -1;
  // A 10000-byte file in a section of 4096 is cut to 4096 bytes; in one of 12288 the last 2288
  // bytes stay zero from ftruncate.
  const off_t copy = std::min<off_t>(info.st_size, section_size.asInt64());
  char buffer[65536];
  // Advances by what was actually read, so short reads are fine: 100000 bytes normally go as 65536
  // and then 34464. Reaching the end early, if the file shrank meanwhile, counts as failure.
  for (off_t offset = 0; offset < copy;) {
    const ssize_t n = ::pread(file.get(), buffer,
                              static_cast<size_t>(std::min<off_t>(copy - offset, sizeof(buffer))),
                              offset);
    if (n <= 0 || ::pwrite(section.get(), buffer, static_cast<size_t>(n), offset) != n) return -1;
    offset += n;
  }
  // Sealing comes after ftruncate, which the grow seal would otherwise refuse. The seals fix the
  // size and the set of seals, not the contents.
  if (j.get("sealed", true).asBool() &&
      ::fcntl(section.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return -1;
  }
  // Hands the descriptor to the caller; without release it would be closed on return.
  return section.release();
}

bool FromJson(const Json::Value& j, IPC::FileDescriptorForTransit* v) {
  // The write end is closed at once, so a reader finds end of file instead of blocking.
  if (j.isObject() && j["pipe"].asBool()) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ::close(ends[1]);
    v->fd = ends[0];
    return true;
  }
  if (j.isObject() && j["file"].isString()) {
    v->fd = SectionOfFile(j);
    return v->fd >= 0;
  }
  if (!j.isInt64() || j.asInt64() < 0) return false;
  int fd = ::memfd_create("fake_section", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // The order matters: the section gets its size first, as the seals then forbid changing it.
  if (fd < 0 || ::ftruncate(fd, j.asInt64()) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  v->fd = fd;
  return true;
}

// After the message took its duplicate.
template <class T>
void CloseOwn(T&) {}
// Chosen over the empty template for descriptors, being an exact non-template match. The check
// skips the -1 that a failed SectionOfFile leaves.
void CloseOwn(IPC::FileDescriptorForTransit& v) {
  if (v.fd >= 0) ::close(v.fd);
}

// One element that does not fit fails the whole list, though *v then keeps the elements before it.
template <class T>
bool FromJson(const Json::Value& j, std::vector<T>* v) {
  if (!j.isArray()) return false;
  v->clear();
  for (const Json::Value& element : j) {
    T value{};
    if (!FromJson(element, &value)) return false;
    v->push_back(std::move(value));
  }
  return true;
}

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// Catalog messages with fields have a Param (one value, or a tuple of several); those without
// have none.
template <class M, class = void>
struct HasParam : std::false_type {};
// Chosen only when M::Param names a type; otherwise substitution fails quietly and the false case
// above stands.
template <class M>
struct HasParam<M, std::void_t<typename M::Param>> : std::true_type {};

template <class Tuple>
Json::Value TupleToJson(const Tuple& fields) {
  Json::Value list(Json::arrayValue);
  // A comma fold runs left to right, so the array keeps the order of the fields.
  std::apply([&](const auto&... f) { (list.append(ToJson(f)), ...); }, fields);
  return list;
}

// The order and types here must match the list Build gives BuildFrom for MSG_InitPlugin, or a
// recorded message could not be sent back.
std::tuple<int64_t, int32_t, std::string, int32_t, int32_t> AsTuple(const InitPluginParams& p) {
  return {p.user_id, p.room, p.command, p.width, p.height};
}

// Gives an empty array for a message without fields and null for one that Read rejects, so the
// record tells the two apart. A single value is wrapped in a one-element tuple and so comes out as
// an array too.
template <class M>
Json::Value FieldsOf(const IPC::Message& message) {
  if constexpr (!HasParam<M>::value) {
    return Json::Value(Json::arrayValue);
  } else {
    typename M::Param param{};
    bool read = M::Read(&message, &param);
    Json::Value fields;
    if constexpr (std::is_same_v<typename M::Param, InitPluginParams>) {
      fields = TupleToJson(AsTuple(param));
    } else if constexpr (IsTuple<typename M::Param>::value) {
      fields = TupleToJson(param);
    } else {
      fields = TupleToJson(std::make_tuple(param));
    }
    return read ? fields : Json::Value();
  }
}

// The JSON must be an array with exactly one element per field: [1000] for a two-field message
// gives null.
template <class M, class... Fields, size_t... I>
std::unique_ptr<IPC::Message> BuildFrom(const Json::Value& json, std::index_sequence<I...>) {
  std::tuple<Fields...> fields;
  if (!json.isArray() || json.size() != sizeof...(Fields)) return nullptr;
  std::unique_ptr<IPC::Message> message;
  // The fold stops at the first field that does not fit, and the message is made only when all
  // converted. The closing fold after it runs in either case.
  if ((FromJson(json[static_cast<Json::ArrayIndex>(I)], &std::get<I>(fields)) && ...))
    message = std::make_unique<M>(IPC::MSG_ROUTING_NONE, std::get<I>(fields)...);
  (CloseOwn(std::get<I>(fields)), ...);
  return message;
}

template <class M>
std::unique_ptr<IPC::Message> Build(const Json::Value& json) {
  if constexpr (std::is_same_v<M, MSG_InitPlugin>) {
    return BuildFrom<M, int64_t, int32_t, std::string, int32_t, int32_t>(
        json, std::make_index_sequence<5>());
  } else if constexpr (!HasParam<M>::value) {
    // A script step may leave "fields" out (null) or give []; anything else is refused.
    if (!json.isNull() && !(json.isArray() && json.empty())) return nullptr;
    return std::make_unique<M>(IPC::MSG_ROUTING_NONE);
  } else if constexpr (IsTuple<typename M::Param>::value) {
    // The null pointer only carries the tuple's type, letting the lambda deduce F...; it is never
    // dereferenced.
    return []<class... F>(const Json::Value& j, std::tuple<F...>*) {
      return BuildFrom<M, F...>(j, std::index_sequence_for<F...>());
    }(json, static_cast<typename M::Param*>(nullptr));
  } else {
    return BuildFrom<M, typename M::Param>(json, std::make_index_sequence<1>());
  }
}

template <class... M>
struct Catalog {
  // The fold tries the types in turn and stops at the first whose id matches. With no match,
  // fields stays null.
  static Json::Value Fields(const IPC::Message& message) {
    Json::Value fields;
    (void)((message.type() == M::ID ? (fields = FieldsOf<M>(message), true) : false) || ...);
    return fields;
  }
  // A matching name ends the search even if Build returns null, so an unknown name and unfit
  // fields look alike to the caller. Each listed type needs a name in MessageName, because
  // comparing a std::string with a null pointer is undefined.
  static std::unique_ptr<IPC::Message> Make(const std::string& name, const Json::Value& json) {
    std::unique_ptr<IPC::Message> message;
    (void)((name == ipc_messages::MessageName(M::ID) ? (message = Build<M>(json), true)
                                                     : false) ||
           ...);
    return message;
  }
};

using AllMessages =
    Catalog<MSG_InitPlugin, MSG_Set_Device, MSG_Set_DeviceV2, MSG_Set_AudioCaptureDevice,
            MSG_Set_SpeakerDevice, MSG_StartLive, MSG_StopLive, MSG_Capture, MSG_Set_MixerOpen,
            MSG_Volume, MSG_PlayVolume, MSG_Gain, MSG_EqualizerMode, MSG_IMMessage,
            MSG_StartLiveByAlias, MSG_SetInfo, MSG_PlayRtpByAlias, MSG_StopPlayRtp,
            MSG_Connect_Conflict, MSG_Devices, MSG_DevicesV2, MSG_Set_Device_Result, MSG_Render,
            MSG_GetStream, MSG_LiveStatus, MSG_StatusReport, MSG_UploadStatus, MSG_StopDone,
            MSG_PlayStatus>;

}  // namespace

Json::Value MessageToJson(const IPC::Message& message) {
  Json::Value json(Json::objectValue);
  const char* name = ipc_messages::MessageName(message.type());
  // The name is null for an unknown type, and a Json::Value must not be built from a null char
  // pointer.
  json["name"] = name ? Json::Value(name) : Json::Value();
  json["type"] = message.type();
  json["fields"] = AllMessages::Fields(message);
  return json;
}

std::unique_ptr<IPC::Message> MessageFromJson(const std::string& name, const Json::Value& fields) {
  return AllMessages::Make(name, fields);
}

}  // namespace fake_service
