// Hands the newest message of one kind from the IPC thread to the UI thread. A message put
// while an older one still waits for the UI thread replaces it, and the older one goes at once
// with the descriptors it carries: however fast a service sends (preview pictures, each with a
// shared section of its own) and however long the UI thread is busy, one message waits.
#ifndef PLUGINS_LAUNCHER_NEWEST_MESSAGE_SLOT_H_
#define PLUGINS_LAUNCHER_NEWEST_MESSAGE_SLOT_H_

#include <memory>
#include <mutex>

#include "base/memory/ref_counted.h"
#include "ipc/ipc_message.h"

namespace launcher {

class NewestMessageSlot : public base::RefCountedThreadSafe<NewestMessageSlot> {
 public:
  NewestMessageSlot();
  NewestMessageSlot(const NewestMessageSlot&) = delete;
  NewestMessageSlot& operator=(const NewestMessageSlot&) = delete;

  // Keeps a copy of `message` in place of the one waiting. True when none was waiting: the
  // caller then posts the one task that will Take it.
  bool Put(const IPC::Message& message);
  // The waiting message (null when there is none); the slot is empty afterwards.
  std::unique_ptr<IPC::Message> Take();

 private:
  friend class base::RefCountedThreadSafe<NewestMessageSlot>;
  ~NewestMessageSlot();

  std::mutex lock_;
  std::unique_ptr<IPC::Message> waiting_;  // Guarded by lock_.
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_NEWEST_MESSAGE_SLOT_H_
