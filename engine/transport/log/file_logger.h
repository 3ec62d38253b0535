// One rotating log file: "<name>_<start stamp>_<index>.log", switched to the next index once it
// has grown beyond the process-wide maximum size (LogGetMaxLogSize, in MiB).
#ifndef ENGINE_TRANSPORT_LOG_FILE_LOGGER_H_
#define ENGINE_TRANSPORT_LOG_FILE_LOGGER_H_

#include <fstream>
#include <mutex>
#include <string>

namespace ostrel {

class FileLogger {
 public:
  FileLogger();
  ~FileLogger();

  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  // Stamps `name` with the local date and time and opens "<stamped name>_<index>.log",
  // replacing a file of that name. A null name opens nothing and returns 0. Returns -1 when the
  // file cannot be opened; the logger then stays closed.
  int Open(const char* name);

  // Appends one line (and an end of line when the line does not already end in LF), switching
  // files first when the current one is over the maximum. Always returns 0; a null line or a
  // closed logger writes nothing.
  int Write(const char* line);

  // Switches to the next index when the current file is beyond the maximum size.
  void RotateIfNeeded();

  // Last path component of the stamped name followed by "_<index>.log": the file being written,
  // which the log uploader must leave alone.
  std::string GetCurrentFileName();

  // Closes the file; later writes go nowhere. Used when the library unloads.
  void Close();

  // Closes the file and forgets the name and index, as freshly constructed.
  void ResetForTesting();

 private:
  // Needs write_mutex_ held.
  void RotateIfNeededLocked();
  // Opens "<base_name_>_<index_>.log". Needs both mutexes held.
  int OpenCurrentIndexLocked();

  // Held while one line is written and a rotation is decided; taken before rotate_mutex_.
  std::mutex write_mutex_;
  std::ofstream file_;  // guarded by write_mutex_

  // Held while the file name changes and while another thread reads it.
  std::mutex rotate_mutex_;
  std::string base_name_;  // guarded by rotate_mutex_ (written with write_mutex_ held too)
  int index_ = 0;          // guarded by rotate_mutex_ (written with write_mutex_ held too)
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_FILE_LOGGER_H_
