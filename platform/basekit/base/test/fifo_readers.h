// For tests of readers that must never wait on a FIFO left where a file belongs. A reader that
// does wait (in the open, or in a read) is set free by a writer that opens the FIFO and closes
// it again, so the test can report the wait and still end.
#ifndef BASE_TEST_FIFO_READERS_H_
#define BASE_TEST_FIFO_READERS_H_

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace base {

// True when `work` is done within `deadline`. Otherwise false, once every reader of the
// `fifos` that held it has been set free, again and again until the work is done (a reader
// that meets several FIFOs, or one several times, waits several times).
template <class T>
bool DoneWithoutWaitingOnFifos(std::future<T>& work, const std::vector<std::string>& fifos,
                               std::chrono::seconds deadline = std::chrono::seconds(20)) {
  if (work.wait_for(deadline) == std::future_status::ready) return true;
  do {
    // Without a reader the open fails at once (ENXIO); with one it ends that reader's wait.
    for (const std::string& fifo : fifos) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
  } while (work.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
  return false;
}

}  // namespace base

#endif  // BASE_TEST_FIFO_READERS_H_
