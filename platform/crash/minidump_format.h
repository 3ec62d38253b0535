// The on-disk records of a minidump file, as the debuggers that read one expect them: a
// header, a directory of streams and the streams this handler writes (threads with their
// AMD64 register sets and stacks, modules, memory, the exception, the system and two Linux
// text streams). All little-endian, packed to 4 bytes; an RVA is a byte offset in the file.
#ifndef PLATFORM_CRASH_MINIDUMP_FORMAT_H_
#define PLATFORM_CRASH_MINIDUMP_FORMAT_H_

#include <cstdint>

namespace crash {
namespace minidump {

inline constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr std::uint32_t kVersion = 0xa793;

enum StreamType : std::uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kLinuxProcStatusStream = 0x47670004,  // the text of /proc/<pid>/status
  kLinuxMapsStream = 0x47670009,        // the text of /proc/<pid>/maps
};

inline constexpr std::uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr std::uint32_t kPlatformIdLinux = 0x8201;

// The exception code of a dump that was asked for rather than caused by a signal.
inline constexpr std::uint32_t kExceptionCodeDumpRequested = 0xffffffff;

// Which parts of a register set are filled in.
inline constexpr std::uint32_t kContextAmd64 = 0x00100000;
inline constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;  // rip rsp rbp cs ss eflags
inline constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;
inline constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;
inline constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;
inline constexpr std::uint32_t kContextFull =
    kContextControl | kContextInteger | kContextSegments | kContextFloatingPoint;

#pragma pack(push, 4)

struct LocationDescriptor {
  std::uint32_t data_size;
  std::uint32_t rva;
};

struct MemoryDescriptor {
  std::uint64_t start_of_memory_range;
  LocationDescriptor memory;
};

struct Header {
  std::uint32_t signature;
  std::uint32_t version;
  std::uint32_t number_of_streams;
  std::uint32_t stream_directory_rva;
  std::uint32_t checksum;
  std::uint32_t time_date_stamp;
  std::uint64_t flags;
};

struct Directory {
  std::uint32_t stream_type;
  LocationDescriptor location;
};

struct Thread {
  std::uint32_t thread_id;
  std::uint32_t suspend_count;
  std::uint32_t priority_class;
  std::uint32_t priority;
  std::uint64_t teb;  // here: the thread's TLS base (fs)
  MemoryDescriptor stack;
  LocationDescriptor thread_context;
};

struct FixedFileInfo {
  std::uint32_t signature;
  std::uint32_t struct_version;
  std::uint32_t file_version_hi;
  std::uint32_t file_version_lo;
  std::uint32_t product_version_hi;
  std::uint32_t product_version_lo;
  std::uint32_t file_flags_mask;
  std::uint32_t file_flags;
  std::uint32_t file_os;
  std::uint32_t file_type;
  std::uint32_t file_subtype;
  std::uint32_t file_date_hi;
  std::uint32_t file_date_lo;
};

struct Module {
  std::uint64_t base_of_image;
  std::uint32_t size_of_image;
  std::uint32_t checksum;
  std::uint32_t time_date_stamp;
  std::uint32_t module_name_rva;  // a length-prefixed UTF-16 string
  FixedFileInfo version_info;
  LocationDescriptor cv_record;
  LocationDescriptor misc_record;
  std::uint64_t reserved0;
  std::uint64_t reserved1;
};

struct Exception {
  std::uint32_t exception_code;   // here: the signal number
  std::uint32_t exception_flags;  // here: si_code
  std::uint64_t exception_record;
  std::uint64_t exception_address;
  std::uint32_t number_parameters;
  std::uint32_t unused_alignment;
  std::uint64_t exception_information[15];
};

struct ExceptionStream {
  std::uint32_t thread_id;
  std::uint32_t alignment;
  Exception exception_record;
  LocationDescriptor thread_context;
};

struct CpuInformationX86 {
  std::uint32_t vendor_id[3];
  std::uint32_t version_information;
  std::uint32_t feature_information;
  std::uint32_t amd_extended_cpu_features;
};

struct SystemInfo {
  std::uint16_t processor_architecture;
  std::uint16_t processor_level;
  std::uint16_t processor_revision;
  std::uint8_t number_of_processors;
  std::uint8_t product_type;
  std::uint32_t major_version;
  std::uint32_t minor_version;
  std::uint32_t build_number;
  std::uint32_t platform_id;
  std::uint32_t csd_version_rva;  // a length-prefixed UTF-16 string
  std::uint16_t suite_mask;
  std::uint16_t reserved2;
  CpuInformationX86 cpu;
};

struct Uint128 {
  std::uint64_t low;
  std::uint64_t high;
};

// The x87/SSE state in the layout of the FXSAVE instruction.
struct XmmSaveArea32 {
  std::uint16_t control_word;
  std::uint16_t status_word;
  std::uint8_t tag_word;
  std::uint8_t reserved1;
  std::uint16_t error_opcode;
  std::uint32_t error_offset;
  std::uint16_t error_selector;
  std::uint16_t reserved2;
  std::uint32_t data_offset;
  std::uint16_t data_selector;
  std::uint16_t reserved3;
  std::uint32_t mx_csr;
  std::uint32_t mx_csr_mask;
  Uint128 float_registers[8];
  Uint128 xmm_registers[16];
  std::uint8_t reserved4[96];
};

struct ContextAmd64 {
  std::uint64_t p1_home, p2_home, p3_home, p4_home, p5_home, p6_home;
  std::uint32_t context_flags;
  std::uint32_t mx_csr;
  std::uint16_t cs, ds, es, fs, gs, ss;
  std::uint32_t eflags;
  std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip;
  XmmSaveArea32 flt_save;
  Uint128 vector_register[26];
  std::uint64_t vector_control;
  std::uint64_t debug_control;
  std::uint64_t last_branch_to_rip;
  std::uint64_t last_branch_from_rip;
  std::uint64_t last_exception_to_rip;
  std::uint64_t last_exception_from_rip;
};

#pragma pack(pop)

static_assert(sizeof(LocationDescriptor) == 8);
static_assert(sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(XmmSaveArea32) == 512);
static_assert(sizeof(ContextAmd64) == 1232);
static_assert(__builtin_offsetof(ContextAmd64, rax) == 120);
static_assert(__builtin_offsetof(ContextAmd64, rip) == 248);
static_assert(__builtin_offsetof(ContextAmd64, flt_save) == 256);

}  // namespace minidump
}  // namespace crash

#endif  // PLATFORM_CRASH_MINIDUMP_FORMAT_H_
