// The body of the service program's main(), shared by the program and by its test builds.
#ifndef SERVICE_CONTENT_TOVANI_ENTRY_H_
#define SERVICE_CONTENT_TOVANI_ENTRY_H_

namespace content {

// Runs the service process from its arguments to its exit code.
int TovaniMain(int argc, char** argv);

}  // namespace content

#endif  // SERVICE_CONTENT_TOVANI_ENTRY_H_
