/*
 * Builds and parses the message class whose reader fills a named record, and keeps a table from
 * type id to class name that serves both name lookup and the list of ids. Fields are written in
 * the constructor and read back by position, so the two argument lists must change together. The
 * table is checked while compiling: a wrong count, a misplaced entry or a repeated id stops the
 * build. A failed read is reported through one function, whose path depends on whether debug
 * checks are on.
 */
#include "ipc_messages/broadcast_messages.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/logging.h"

MSG_InitPlugin::MSG_InitPlugin(int32_t routing_id, int64_t user_id, int32_t room,
                               const std::string& command, int32_t width, int32_t height)
    : IPC::Message(routing_id, ID, PRIORITY_NORMAL) {
  IPC::WriteParams(this, user_id, room, command, width, height);
}

MSG_InitPlugin::~MSG_InitPlugin() = default;

bool MSG_InitPlugin::Read(const IPC::Message* m, Param* p) {
  IPC::PickleIterator iter(*m);
  return IPC::ReadParams(*m, &iter, &p->user_id, &p->room, &p->command, &p->width, &p->height);
}

namespace ipc_messages {

namespace {

struct NamedType {
  uint32_t type;
  const char* name;
};

#define NAMED(message) {message::ID, #message}
// Sorted by type id.
constexpr NamedType kCatalog[] = {
    NAMED(MSG_Connect_Conflict),   NAMED(MSG_InitPlugin),
    NAMED(MSG_Devices),            NAMED(MSG_DevicesV2),
    NAMED(MSG_Set_Device),         NAMED(MSG_Set_DeviceV2),
    NAMED(MSG_Set_AudioCaptureDevice), NAMED(MSG_Set_SpeakerDevice),
    NAMED(MSG_Set_Device_Result),  NAMED(MSG_StartLive),
    NAMED(MSG_StopLive),           NAMED(MSG_Capture),
    NAMED(MSG_Set_MixerOpen),      NAMED(MSG_Volume),
    NAMED(MSG_PlayVolume),         NAMED(MSG_Gain),
    NAMED(MSG_EqualizerMode),      NAMED(MSG_Render),
    NAMED(MSG_GetStream),          NAMED(MSG_LiveStatus),
    NAMED(MSG_StatusReport),       NAMED(MSG_IMMessage),
    NAMED(MSG_UploadStatus),       NAMED(MSG_StopDone),
    NAMED(MSG_PlayStatus),         NAMED(MSG_StartLiveByAlias),
    NAMED(MSG_SetInfo),            NAMED(MSG_PlayRtpByAlias),
    NAMED(MSG_StopPlayRtp),
};
#undef NAMED

static_assert(std::size(kCatalog) == 29, "the catalog has 29 message types");

// The binary search in MessageName relies on this order; equal neighbours fail too, because it
// would find just the first of them.
constexpr bool SortedByType() {
  for (size_t i = 1; i < std::size(kCatalog); ++i)
    if (kCatalog[i - 1].type >= kCatalog[i].type) return false;
  return true;
}
static_assert(SortedByType(), "kCatalog must stay sorted by type id, without duplicates");

}  // namespace

const char* MessageName(uint32_t type) {
  // Finds the first entry not below the wanted id. For 0x10024 that is MSG_Devices at 0x10029, so
  // the ids must still be compared.
  const auto found = std::lower_bound(
      std::begin(kCatalog), std::end(kCatalog), type,
      [](const NamedType& entry, uint32_t wanted) { return entry.type < wanted; });
  return found != std::end(kCatalog) && found->type == type ? found->name : nullptr;
}

const std::vector<uint32_t>& AllMessageTypes() {
  // Built on the first call and never freed, so the returned reference stays valid even during
  // static destruction.
  static const std::vector<uint32_t>* const types = [] {
    auto* list = new std::vector<uint32_t>;
    for (const NamedType& entry : kCatalog) list->push_back(entry.type);
    return list;
  }();
  return *types;
}

void LogDeserializationError(const IPC::Message& message) {
  // The check stays visible where debug checks are on (the service); the plain line keeps the
  // drop in the log where they are off (the plug-ins).
  if (DCHECK_IS_ON()) {
    NOTREACHED() << "Error deserializing message " << message.type();
  } else {
    LOG(ERROR) << "Error deserializing message " << message.type();
  }
}

}  // namespace ipc_messages
