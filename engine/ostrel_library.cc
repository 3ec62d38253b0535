// The engine library as one shared object. Its process-wide state (log state, the two file
// loggers) is set up by static initialisation when the library is loaded and released when it
// is unloaded; this file anchors the library's own start and end.
namespace ostrel {
namespace {
struct LibraryLifetime {};
[[maybe_unused]] LibraryLifetime g_library_lifetime;
}  // namespace
}  // namespace ostrel
