// Starts a loopback python peer (http_peer.py, media_server.py) as a child process of a test
// and learns its ports from the one line it prints, and ends it again. The child dies with the
// test even when the test crashes, and ends itself after a bounded lifetime.
#ifndef TESTING_PEER_PROCESS_PEER_PROCESS_H_
#define TESTING_PEER_PROCESS_PEER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sorvetil::peer_process {

struct PeerCommand {
  std::string script;                   // run as: python3 -u SCRIPT serve ARGS...
  std::vector<std::string> serve_args;  // after "serve"
  // The port line is PREFIX followed by a JSON object that has an integer member for each of
  // `port_names`.
  std::string port_line_prefix;
  std::vector<std::string> port_names;
  std::string description;  // how error texts name the peer ("the peer")
};

using PortMap = std::map<std::string, uint16_t>;

// Starts the peer and reads its port line. On success `*pid` is the child and `ports` holds
// each of the command's port names. Otherwise false with the reason in `error` (when given);
// a child that did start has been ended again and `*pid` is -1.
bool StartPeerProcess(const PeerCommand& command, pid_t* pid, PortMap* ports,
                      std::string* error);

// Starts the program `words[0]` (a path) with the arguments that follow, its standard output
// on a pipe whose read end goes to `*stdout_fd` (the caller closes it). The child dies with
// the caller, even when the caller crashes. False with the reason when it could not start.
bool StartChildProgram(const std::vector<std::string>& words, pid_t* pid, int* stdout_fd,
                       std::string* error);

// How long a peer started from now on lives at most before it ends itself (900 s unless set).
// The bound is for a peer whose caller vanished without ending it; a caller that runs longer
// than a test (a long benchmark) sets a lifetime that covers its whole run before it starts
// its peers, or they leave in the middle of it.
void SetPeerLifetime(std::chrono::seconds lifetime);
std::chrono::seconds PeerLifetime();

// Ends the child: SIGTERM, a bounded wait, then SIGKILL; reaps it and sets `*pid` to -1.
// Does nothing for a pid <= 0.
void StopPeerProcess(pid_t* pid);

}  // namespace sorvetil::peer_process

#endif  // TESTING_PEER_PROCESS_PEER_PROCESS_H_
