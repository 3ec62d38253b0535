// Pieces shared by the channel tests: a private runtime folder, a listener that records what
// arrives, a bounded wait on the current loop, and the launch of ipc_test_peer.
#ifndef IPC_TEST_PEER_CHANNEL_TEST_SUPPORT_H_
#define IPC_TEST_PEER_CHANNEL_TEST_SUPPORT_H_

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/files/file_path.h"
#include "base/files/scoped_temp_dir.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"

namespace ipc_test_peer {

inline int CountOwnDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1;
}

// How many descriptors of this process name something that starts with `target` (as
// /proc/self/fd tells, e.g. "memfd:name").
inline int CountOwnDescriptorsNaming(const std::string& target) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent* entry = readdir(dir)) {
    char link[256];
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(path.c_str(), link, sizeof(link) - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)).rfind(target, 0) == 0) ++count;
  }
  closedir(dir);
  return count;
}

// Points SORVETIL_RUNTIME_DIR at a fresh folder for the life of the object.
class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir() {
    if (dir_.CreateUniqueTempDir()) path_ = dir_.GetPath().value() + "/run";
    setenv("SORVETIL_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~ScopedRuntimeDir() { unsetenv("SORVETIL_RUNTIME_DIR"); }
  const std::string& path() const { return path_; }

 private:
  base::ScopedTempDir dir_;
  std::string path_;
};

// Records every listener call; each one also ends the current wait's run so it can re-check.
class RecordingListener : public IPC::Listener {
 public:
  bool OnMessageReceived(const IPC::Message& message) override {
    {
      base::AutoLock hold(lock_);
      messages_.push_back(std::make_unique<IPC::Message>(message));
    }
    Wake();
    return true;
  }
  void OnChannelConnected(int32_t peer_pid) override {
    {
      base::AutoLock hold(lock_);
      peer_pid_ = peer_pid;
      ++connects_;
    }
    Wake();
  }
  void OnChannelError() override {
    {
      base::AutoLock hold(lock_);
      ++errors_;
    }
    Wake();
  }

  // Forgets the messages received so far (and the descriptors they hold).
  void Clear() {
    base::AutoLock hold(lock_);
    messages_.clear();
  }
  size_t message_count() const {
    base::AutoLock hold(lock_);
    return messages_.size();
  }
  const IPC::Message& message(size_t i) const {
    base::AutoLock hold(lock_);
    return *messages_[i];
  }
  int connects() const {
    base::AutoLock hold(lock_);
    return connects_;
  }
  int errors() const {
    base::AutoLock hold(lock_);
    return errors_;
  }
  int32_t peer_pid() const {
    base::AutoLock hold(lock_);
    return peer_pid_;
  }

  // Runs the current loop until `done` holds or `limit` passed; false on the latter. The loop
  // is woken only by the listener's calls and once at the deadline, so a loop that misses an
  // event shows as a failed wait instead of being rescued by a periodic wake-up.
  bool WaitUntil(const std::function<bool()>& done,
                 base::TimeDelta limit = base::TimeDelta::FromSeconds(20)) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + limit;
    for (;;) {
      base::RunLoop run_loop;
      {
        base::AutoLock hold(lock_);
        quit_ = run_loop.QuitClosure();
        loop_ = base::MessageLoop::current()->message_loop_proxy();
      }
      // Looked at once the quit is in place: a call from now on ends this run.
      if (done()) return true;
      const base::TimeDelta left = deadline - base::TimeTicks::Now();
      if (left <= base::TimeDelta()) return false;
      base::MessageLoop::current()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), left);
      run_loop.Run();
    }
  }

 private:
  void Wake() {
    base::AutoLock hold(lock_);
    // The call may come on another thread (through a proxy it does not): post the quit.
    if (loop_) loop_->PostTask(FROM_HERE, quit_);
  }

  mutable base::Lock lock_;
  std::vector<std::unique_ptr<IPC::Message>> messages_;  // Guarded by lock_.
  int connects_ = 0;                                     // Guarded by lock_.
  int errors_ = 0;                                       // Guarded by lock_.
  int32_t peer_pid_ = 0;                                 // Guarded by lock_.
  base::Closure quit_;                                   // Guarded by lock_.
  scoped_refptr<base::MessageLoopProxy> loop_;           // Guarded by lock_.
};

inline base::Process LaunchPeer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {IPC_TEST_PEER_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return base::LaunchProcess(argv, base::LaunchOptions());
}

}  // namespace ipc_test_peer

#endif  // IPC_TEST_PEER_CHANNEL_TEST_SUPPORT_H_
