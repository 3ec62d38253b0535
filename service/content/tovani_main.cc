// The service program. The plug-ins start it with --channel_id=<id>; with
// --process_type=register it registers the plug-ins instead.
#include "service/content/initialize_process.h"
#include "service/content/tovani_entry.h"

// A pure virtual call ends the service the same way as its other runtime faults.
extern "C" void __cxa_pure_virtual() { content::OnRuntimeFault(); }

int main(int argc, char** argv) { return content::TovaniMain(argc, argv); }
