// A small declaration form for a catalog of messages with a fixed type id and field list:
//
//   class MSG_PlayStatus : public IPC::MessageWithParams<0x100A0, int32_t, std::u16string> {
//    public:
//     using MessageWithParams::MessageWithParams;
//   };
//   MSG_PlayStatus* m = new MSG_PlayStatus(IPC::MSG_ROUTING_NONE, 3, u"text");
//   MSG_PlayStatus::Param p;                  // std::tuple<int32_t, std::u16string>
//   if (MSG_PlayStatus::Read(&message, &p)) ...
//
// The constructor takes the routing id and the fields, sets the type id and normal priority and
// writes the fields in order. Read fills the fields from the start of the payload: a single
// value for a one-field message, a std::tuple otherwise; fields after those declared are not
// read. A message without fields has no Param and no Read.
#ifndef IPC_IPC_MESSAGE_TEMPLATE_H_
#define IPC_IPC_MESSAGE_TEMPLATE_H_

#include <cstdint>
#include <tuple>
#include <utility>

#include "ipc/ipc_message.h"
#include "ipc/ipc_message_utils.h"

namespace IPC {

namespace internal {

template <class... Fields>
struct ParamOf {
  using Type = std::tuple<Fields...>;
  static bool Read(const Message& m, PickleIterator* iter, Type* p) {
    return std::apply([&](auto&... f) { return ReadParams(m, iter, &f...); }, *p);
  }
};

template <class Field>
struct ParamOf<Field> {
  using Type = Field;
  static bool Read(const Message& m, PickleIterator* iter, Type* p) {
    return ParamTraits<Field>::Read(m, iter, p);
  }
};

}  // namespace internal

template <uint32_t kType, class... Fields>
class MessageWithParams : public Message {
 public:
  static constexpr uint32_t ID = kType;

  explicit MessageWithParams(int32_t routing_id, const Fields&... fields)
      : Message(routing_id, ID, PRIORITY_NORMAL) {
    WriteParams(this, fields...);
  }
  ~MessageWithParams() override = default;
};

template <uint32_t kType, class First, class... Rest>
class MessageWithParams<kType, First, Rest...> : public Message {
 public:
  static constexpr uint32_t ID = kType;
  using Param = typename internal::ParamOf<First, Rest...>::Type;

  MessageWithParams(int32_t routing_id, const First& first, const Rest&... rest)
      : Message(routing_id, ID, PRIORITY_NORMAL) {
    WriteParams(this, first, rest...);
  }
  ~MessageWithParams() override = default;

  static bool Read(const Message* m, Param* p) {
    PickleIterator iter(*m);
    return internal::ParamOf<First, Rest...>::Read(*m, &iter, p);
  }
};

}  // namespace IPC

#endif  // IPC_IPC_MESSAGE_TEMPLATE_H_
