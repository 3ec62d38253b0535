// Runs a GStreamer pipeline description to its end, like gst-launch-1.0, with the one thing
// gst-launch cannot do: hand rtpstorage's packet store to rtpulpfecdec, which only rebuilds
// packets from a store it is given (rtpbin does this wiring inside, but needs a live clock and
// payload maps that a capture file does not give). It prints how many packets rtpulpfecdec
// rebuilt, so the comparison in run_callgrind.sh can show the decoder really worked.
//
// GStreamer is loaded at run time: this machine has its libraries but no development files,
// so the few entry points used are declared here with the types of their C interface.
//
// Usage: gst_pipeline_runner 'PIPELINE' [STORAGE_ELEMENT FEC_DECODER_ELEMENT]
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

// GstState and GstMessageType values of the C interface.
constexpr int kStateNull = 1;
constexpr int kStatePlaying = 4;
constexpr unsigned kMessageEos = 1u << 0;
constexpr unsigned kMessageError = 1u << 1;
constexpr uint64_t kClockTimeNone = ~0ull;

struct GstApi {
  void (*init)(int*, char***);
  void* (*parse_launch)(const char*, void**);
  void* (*bin_get_by_name)(void*, const char*);
  int (*element_set_state)(void*, int);
  void* (*element_get_bus)(void*);
  void* (*bus_timed_pop_filtered)(void*, uint64_t, unsigned);
  void (*mini_object_unref)(void*);
  void (*object_unref)(void*);
  void (*g_object_get)(void*, const char*, ...);
  void (*g_object_set)(void*, const char*, ...);
};

template <typename T>
bool Find(void* library, const char* name, T* function) {
  *function = reinterpret_cast<T>(dlsym(library, name));
  if (*function == nullptr)
    std::fprintf(stderr, "gst_pipeline_runner: %s not found\n", name);
  return *function != nullptr;
}

bool LoadApi(GstApi* api) {
  void* gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (gst == nullptr || gobject == nullptr) {
    std::fprintf(stderr, "gst_pipeline_runner: GStreamer libraries not found\n");
    return false;
  }
  return Find(gst, "gst_init", &api->init) && Find(gst, "gst_parse_launch", &api->parse_launch) &&
         Find(gst, "gst_bin_get_by_name", &api->bin_get_by_name) &&
         Find(gst, "gst_element_set_state", &api->element_set_state) &&
         Find(gst, "gst_element_get_bus", &api->element_get_bus) &&
         Find(gst, "gst_bus_timed_pop_filtered", &api->bus_timed_pop_filtered) &&
         Find(gst, "gst_mini_object_unref", &api->mini_object_unref) &&
         Find(gst, "gst_object_unref", &api->object_unref) &&
         Find(gobject, "g_object_get", &api->g_object_get) &&
         Find(gobject, "g_object_set", &api->g_object_set);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s 'PIPELINE' [STORAGE_ELEMENT FEC_DECODER_ELEMENT]\n", argv[0]);
    return 2;
  }
  GstApi api{};
  if (!LoadApi(&api))
    return 2;
  api.init(nullptr, nullptr);
  void* parse_error = nullptr;
  void* pipeline = api.parse_launch(argv[1], &parse_error);
  if (pipeline == nullptr || parse_error != nullptr) {
    std::fprintf(stderr, "gst_pipeline_runner: the pipeline does not parse\n");
    return 2;
  }
  void* decoder = nullptr;
  if (argc == 4) {
    void* storage_element = api.bin_get_by_name(pipeline, argv[2]);
    decoder = api.bin_get_by_name(pipeline, argv[3]);
    if (storage_element == nullptr || decoder == nullptr) {
      std::fprintf(stderr, "gst_pipeline_runner: no elements named %s and %s\n", argv[2],
                   argv[3]);
      return 2;
    }
    void* storage = nullptr;
    api.g_object_get(storage_element, "internal-storage", &storage, nullptr);
    api.g_object_set(decoder, "storage", storage, nullptr);
    api.object_unref(storage);
    api.object_unref(storage_element);
  }
  api.element_set_state(pipeline, kStatePlaying);
  void* bus = api.element_get_bus(pipeline);
  void* message = api.bus_timed_pop_filtered(bus, kClockTimeNone, kMessageEos | kMessageError);
  // GstMessage starts with its GstMiniObject, whose GType is followed by the refcount,
  // lockstate, flags, copy/dispose/free and the private data, and then GstMessage's own type.
  int result = 0;
  if (message != nullptr) {
    struct MessageHead {
      uintptr_t type;
      int refcount;
      int lockstate;
      unsigned flags;
      void* copy;
      void* dispose;
      void* free;
      unsigned n_qdata;
      void* qdata;
      unsigned message_type;
    };
    if (static_cast<MessageHead*>(message)->message_type & kMessageError) {
      std::fprintf(stderr, "gst_pipeline_runner: the pipeline failed\n");
      result = 1;
    }
    api.mini_object_unref(message);
  }
  if (decoder != nullptr) {
    unsigned recovered = 0;
    unsigned unrecovered = 0;
    api.g_object_get(decoder, "recovered", &recovered, "unrecovered", &unrecovered, nullptr);
    std::printf("recovered=%u unrecovered=%u\n", recovered, unrecovered);
    api.object_unref(decoder);
  }
  api.element_set_state(pipeline, kStateNull);
  api.object_unref(bus);
  api.object_unref(pipeline);
  return result;
}
