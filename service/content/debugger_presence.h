// Whether a debugger has this process, and the hold of the switch wait_for_debug, which keeps
// the start until one has.
#ifndef SERVICE_CONTENT_DEBUGGER_PRESENCE_H_
#define SERVICE_CONTENT_DEBUGGER_PRESENCE_H_

namespace content {

// A tracer is attached: the process's status shows a TracerPid other than 0.
bool DebuggerAttached();

// Writes "notice: wait for debug!" with the process id on stderr and waits until a debugger
// attaches or the process is sent SIGCONT, whichever comes first. Nothing else ends the wait:
// it is what a developer asked for on the command line.
void WaitForDebugger();

}  // namespace content

#endif  // SERVICE_CONTENT_DEBUGGER_PRESENCE_H_
