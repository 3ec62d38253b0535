/*
 * Builds a minidump by reserving room for the header and stream directory, appending one stream
 * after another and filling the reserved room once sizes and offsets are known. WriteMinidump
 * stops the other threads, parses the maps text and has WriteThreads save registers and stacks
 * before the threads are released; modules, exception and system streams follow. The parsed maps
 * serve both the stack lookup and the module list, and WriteThreads passes the place of the
 * crashed thread's context on to WriteException. Working arrays come from fresh mappings; only the
 * lack of the thread records stops the dump.
 */
#include "platform/crash/minidump_writer.h"

#include <cstring>

#include "platform/crash/dump_file.h"
#include "platform/crash/mapped_modules.h"
#include "platform/crash/maps_line.h"
#include "platform/crash/proc_text.h"
#include "platform/crash/system_calls.h"
#include "platform/crash/thread_sampler.h"

namespace crash {
namespace {

// Counts the crashed thread too, so the sampler gets one slot fewer.
constexpr std::size_t kMaxThreads = 8192;
constexpr std::size_t kMaxModules = 4096;
// Stack kept per thread, from just below the stack pointer (the red zone that leaf functions
// may use without moving it) upwards.
constexpr std::size_t kStackBytes = 32 * 1024;
constexpr std::uint64_t kRedZone = 128;

// Anonymous pages start zero-filled and no constructor runs, so T must make sense as zero bytes or
// be filled before use. A count of 0 gives nullptr, since mmap refuses an empty length. Nothing
// here unmaps the array; it lasts as long as the dump writer.
template <typename T>
T* MapArray(std::size_t count) {
  void* memory = sys::Map(count * sizeof(T));
  return memory == MAP_FAILED ? nullptr : static_cast<T*>(memory);
}

// Reads from the crashed process; when that is refused, from this copy of it, whose memory
// is the crashed process's at the moment of the fault.
std::size_t ReadMemory(pid_t pid, std::uint64_t address, void* out, std::size_t size) {
  ssize_t n = sys::ReadProcessMemory(pid, out, address, size);
  if (n <= 0)
    n = sys::ReadProcessMemory(sys::GetPid(), out, address, size);
  // A short count is passed on: IsElfImage insists on the full size, while WriteStack keeps
  // whatever it got.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

struct ParsedMaps {
  ProcText text;
  MapsLine* lines = nullptr;
  std::size_t count = 0;
};

void ParseMaps(pid_t pid, ParsedMaps* maps) {
  // Text from a read that broke off midway is still parsed. With no text at all, count stays 0 and
  // FindMapping matches nothing.
  if (!ReadProcText(pid, "maps", &maps->text) && maps->text.size == 0)
    return;
  // One more than the newlines, so that a last line without one has a slot too: "a\nb" needs 2.
  // This bounds the lines parsed below, and refused lines merely leave slots unused.
  std::size_t line_count = 1;
  for (std::size_t i = 0; i < maps->text.size; ++i)
    line_count += maps->text.data[i] == '\n';
  maps->lines = MapArray<MapsLine>(line_count);
  if (!maps->lines)
    return;
  const char* line = maps->text.data;
  const char* end = maps->text.data + maps->text.size;
  while (line < end) {
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', end - line));
    const char* line_end = newline ? newline : end;
    if (ParseMapsLine(line, line_end - line, &maps->lines[maps->count]))
      ++maps->count;
    // After a last line without a newline this is end + 1, which also ends the loop.
    line = line_end + 1;
  }
}

// The end is exclusive: an address equal to it belongs to the next mapping, if one starts there.
const MapsLine* FindMapping(const ParsedMaps& maps, std::uint64_t address) {
  for (std::size_t i = 0; i < maps.count; ++i) {
    if (address >= maps.lines[i].start && address < maps.lines[i].end)
      return &maps.lines[i];
  }
  return nullptr;
}

// Writes the stack of the thread whose stack pointer is `sp`: an empty descriptor when it
// points at no mapping or nothing could be read.
minidump::MemoryDescriptor WriteStack(DumpFile* file, pid_t pid, const ParsedMaps& maps,
                                      std::uint64_t sp, char* buffer) {
  minidump::MemoryDescriptor stack = {};
  const MapsLine* mapping = FindMapping(maps, sp);
  // With an empty stack, sp can equal the exclusive end of its mapping and so lie outside it; 128
  // bytes lower is inside.
  if (!mapping)
    mapping = FindMapping(maps, sp - kRedZone);
  if (!mapping)
    return stack;
  // Rounds down to 16 bytes below the red zone: sp 0x7008 gives 0x6f88, then 0x6f80. An sp under
  // 128 would wrap around, so it starts from 0 and is raised to the mapping's start.
  std::uint64_t start = sp >= kRedZone ? (sp - kRedZone) & ~std::uint64_t{15} : 0;
  if (start < mapping->start)
    start = mapping->start;
  // Positive in either lookup case, because start is at or below the address that was found in the
  // mapping.
  std::uint64_t size = mapping->end - start;
  if (size > kStackBytes)
    size = kStackBytes;
  const std::size_t got = ReadMemory(pid, start, buffer, size);
  if (got == 0)
    return stack;
  stack.start_of_memory_range = start;
  stack.memory = file->Append(buffer, got);
  return stack;
}

bool IsElfImage(pid_t pid, std::uint64_t address) {
  // The literal below is split after \x7f because E is a hex digit and would otherwise be read as
  // part of the escape.
  char magic[4];
  return ReadMemory(pid, address, magic, sizeof(magic)) == sizeof(magic) &&
         std::memcmp(magic, "\x7f" "ELF", sizeof(magic)) == 0;
}

// Holds the directory entries until the streams are written and their places known. WriteMinidump
// adds at most seven; an entry past the eighth is dropped silently, so adding streams means
// checking kCapacity, which also sizes the room reserved in the file.
class StreamDirectory {
 public:
  void Add(std::uint32_t type, minidump::LocationDescriptor location) {
    if (count_ < kCapacity)
      entries_[count_++] = minidump::Directory{type, location};
  }
  static constexpr std::size_t kCapacity = 8;
  const minidump::Directory* entries() const { return entries_; }
  std::uint32_t count() const { return count_; }

 private:
  minidump::Directory entries_[kCapacity] = {};
  std::uint32_t count_ = 0;
};

// Where WriteThreads put its results; crashed_context lets the exception stream point at registers
// already in the file.
struct ThreadStreams {
  minidump::LocationDescriptor thread_list = {};
  minidump::LocationDescriptor memory_list = {};
  minidump::LocationDescriptor crashed_context = {};
};

// Expects the crashed thread in records[0] and the other threads still stopped, so that the stacks
// read here fit the registers sampled earlier.
ThreadStreams WriteThreads(DumpFile* file, const CrashContext& crash, const ParsedMaps& maps,
                           ThreadRecord* records, std::size_t count) {
  ThreadStreams streams;
  char* stack_buffer = MapArray<char>(kStackBytes);
  minidump::MemoryDescriptor* stacks = MapArray<minidump::MemoryDescriptor>(count);
  const std::size_t list_size = sizeof(std::uint32_t) + count * sizeof(minidump::Thread);
  // The list must be one contiguous array, but contexts and stacks are appended while it is being
  // filled. Reserving it first keeps its entries together, with entry i at a fixed offset after
  // the 32-bit count.
  const std::uint32_t list_rva = file->Reserve(list_size);
  const std::uint32_t thread_count = static_cast<std::uint32_t>(count);
  file->WriteAt(list_rva, &thread_count, sizeof(thread_count));
  std::uint32_t stack_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    minidump::Thread thread = {};
    thread.thread_id = static_cast<std::uint32_t>(records[i].tid);
    thread.teb = records[i].thread_pointer;
    thread.thread_context = file->Append(&records[i].context, sizeof(records[i].context));
    // Without these two mappings the threads still get their registers, only with empty stack
    // descriptors.
    if (stack_buffer && stacks) {
      thread.stack = WriteStack(file, crash.pid, maps, records[i].context.rsp, stack_buffer);
      if (thread.stack.memory.data_size > 0)
        stacks[stack_count++] = thread.stack;
    }
    file->WriteAt(static_cast<std::uint32_t>(list_rva + sizeof(std::uint32_t) +
                                             i * sizeof(minidump::Thread)),
                  &thread, sizeof(thread));
    if (i == 0)
      streams.crashed_context = thread.thread_context;
  }
  streams.thread_list = {static_cast<std::uint32_t>(list_size), list_rva};

  // The stacks again as the process's memory, so readers that look memory up by address
  // find them; the list points at the bytes already written.
  const std::size_t memory_size =
      sizeof(std::uint32_t) + stack_count * sizeof(minidump::MemoryDescriptor);
  const std::uint32_t memory_rva = file->Reserve(memory_size);
  file->WriteAt(memory_rva, &stack_count, sizeof(stack_count));
  // Also keeps a null `stacks` from being used, as the count then stayed 0. The list itself is
  // written even when empty.
  if (stack_count > 0) {
    file->WriteAt(memory_rva + sizeof(std::uint32_t), stacks,
                  stack_count * sizeof(minidump::MemoryDescriptor));
  }
  streams.memory_list = {static_cast<std::uint32_t>(memory_size), memory_rva};
  return streams;
}

minidump::LocationDescriptor WriteModules(DumpFile* file, pid_t pid, const ParsedMaps& maps) {
  MappedModule* modules = MapArray<MappedModule>(kMaxModules);
  std::size_t count = 0;
  if (modules && maps.lines) {
    const std::size_t found = CollectModules(maps.lines, maps.count, modules, kMaxModules);
    // Compacts in place: count never passes i, so no entry is overwritten before it has been
    // looked at.
    for (std::size_t i = 0; i < found; ++i) {
      if (IsElfImage(pid, modules[i].start))  // mapped data files are no modules
        modules[count++] = modules[i];
    }
  }
  const std::size_t list_size = sizeof(std::uint32_t) + count * sizeof(minidump::Module);
  const std::uint32_t list_rva = file->Reserve(list_size);
  const std::uint32_t module_count = static_cast<std::uint32_t>(count);
  file->WriteAt(list_rva, &module_count, sizeof(module_count));
  for (std::size_t i = 0; i < count; ++i) {
    minidump::Module module = {};
    module.base_of_image = modules[i].start;
    const std::uint64_t size = modules[i].end - modules[i].start;
    // The field has 32 bits, so a larger span is capped, not wrapped: 5 GiB is stored as
    // 0xffffffff, where a plain cast would give 1 GiB.
    module.size_of_image = size > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(size);
    module.module_name_rva = file->AppendString(modules[i].path, modules[i].path_length);
    file->WriteAt(static_cast<std::uint32_t>(list_rva + sizeof(std::uint32_t) +
                                             i * sizeof(minidump::Module)),
                  &module, sizeof(module));
  }
  return {static_cast<std::uint32_t>(list_size), list_rva};
}

minidump::LocationDescriptor WriteException(DumpFile* file, const CrashContext& crash,
                                            minidump::LocationDescriptor crashed_context) {
  minidump::ExceptionStream exception = {};
  exception.thread_id = static_cast<std::uint32_t>(crash.tid);
  // A requested dump has no signal behind it, so flags and address stay zero.
  if (crash.requested) {
    exception.exception_record.exception_code = minidump::kExceptionCodeDumpRequested;
  } else {
    exception.exception_record.exception_code = static_cast<std::uint32_t>(crash.signal_number);
    exception.exception_record.exception_flags = static_cast<std::uint32_t>(crash.signal_code);
    exception.exception_record.exception_address = crash.fault_address;
  }
  exception.thread_context = crashed_context;
  return file->Append(&exception, sizeof(exception));
}

minidump::LocationDescriptor WriteSystemInfo(DumpFile* file, const SystemDescription& system) {
  // Works on a copy because the description is const; the text goes in first, as the record must
  // hold its offset.
  minidump::SystemInfo info = system.info;
  info.csd_version_rva = file->AppendString(system.version_text, std::strlen(system.version_text));
  return file->Append(&info, sizeof(info));
}

}  // namespace

bool WriteMinidump(int fd, const CrashContext& crash, const SystemDescription& system) {
  DumpFile file(fd);
  StreamDirectory directory;
  // Reserved before anything else, since readers expect the header at the start of the file. Room
  // is taken for a full directory because the number of streams is not known yet.
  const std::uint32_t header_rva =
      file.Reserve(sizeof(minidump::Header) + StreamDirectory::kCapacity * sizeof(minidump::Directory));

  // The crashed thread comes first; its registers are those of the fault.
  ThreadRecord* records = MapArray<ThreadRecord>(kMaxThreads);
  if (!records)
    return false;
  records[0].tid = crash.tid;
  records[0].thread_pointer = crash.thread_pointer;
  ContextFromSaved(crash.registers, &records[0].context);
  // The sampler fills the slots after the crashed thread's, hence the 1 added to its count.
  ThreadSampler sampler(crash.pid, records + 1, kMaxThreads - 1);
  const std::size_t thread_count = 1 + sampler.StopOthers(crash.tid);

  ParsedMaps maps;
  ParseMaps(crash.pid, &maps);
  const ThreadStreams threads = WriteThreads(&file, crash, maps, records, thread_count);
  // Released only after the stacks are in the file; what follows needs no stopped threads.
  sampler.ReleaseAll();
  directory.Add(minidump::kThreadListStream, threads.thread_list);
  directory.Add(minidump::kModuleListStream, WriteModules(&file, crash.pid, maps));
  directory.Add(minidump::kMemoryListStream, threads.memory_list);
  directory.Add(minidump::kExceptionStream, WriteException(&file, crash, threads.crashed_context));
  directory.Add(minidump::kSystemInfoStream, WriteSystemInfo(&file, system));
  // A status text that broke off is left out, whereas a partial maps text is kept below.
  ProcText status;
  if (ReadProcText(crash.pid, "status", &status))
    directory.Add(minidump::kLinuxProcStatusStream, file.Append(status.data, status.size));
  if (maps.text.size > 0)
    directory.Add(minidump::kLinuxMapsStream, file.Append(maps.text.data, maps.text.size));

  minidump::Header header = {};
  header.signature = minidump::kSignature;
  header.version = minidump::kVersion;
  // Only this many directory entries are written and announced; reserved slots beyond them stay
  // unused.
  header.number_of_streams = directory.count();
  header.stream_directory_rva = header_rva + sizeof(minidump::Header);
  header.time_date_stamp = crash.time;
  file.WriteAt(header_rva, &header, sizeof(header));
  file.WriteAt(header.stream_directory_rva, directory.entries(),
               directory.count() * sizeof(minidump::Directory));
  return file.ok();
}

}  // namespace crash
