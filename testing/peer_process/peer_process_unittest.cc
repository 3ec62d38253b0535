#include "testing/peer_process/peer_process.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace sorvetil::peer_process {
namespace {

// Writes small stand-in peers into a folder of its own: each prints `line`, notes its pid and
// the arguments it was given, and waits to be ended.
class PeerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/peer_process_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  PeerCommand CommandPrinting(const std::string& line) {
    std::string script = folder_ + "/stand_in.py";
    std::ofstream out(script);
    out << "import os, sys, time\n"
        << "open(" << Quoted(folder_ + "/pid") << ", 'w').write(str(os.getpid()))\n"
        << "open(" << Quoted(folder_ + "/args") << ", 'w').write(' '.join(sys.argv[1:]))\n"
        << "print(" << Quoted(line) << ", flush=True)\n"
        << "time.sleep(60)\n";
    PeerCommand command;
    command.script = script;
    command.serve_args = {"--proxy"};
    command.port_line_prefix = "STAND_IN ";
    command.port_names = {"a_port", "b_port"};
    command.description = "the stand-in";
    return command;
  }

  std::string Read(const std::string& name) {
    std::ifstream in(folder_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

  std::string folder_;
};

TEST_F(PeerProcessTest, LearnsTheNamedPortsAndEndsTheChild) {
  pid_t pid = -1;
  PortMap ports;
  std::string error;
  ASSERT_TRUE(StartPeerProcess(CommandPrinting("STAND_IN {\"a_port\": 4321, \"b_port\": 7, "
                                               "\"other\": 1}"),
                               &pid, &ports, &error))
      << error;
  EXPECT_EQ(ports, (PortMap{{"a_port", 4321}, {"b_port", 7}}));
  EXPECT_EQ(Read("args"), "serve --proxy --max-lifetime-s 900");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(std::to_string(pid), Read("pid"));
  pid_t started = pid;
  StopPeerProcess(&pid);
  EXPECT_EQ(pid, -1);
  // Reaped, not left a zombie: the pid no longer names a child of ours.
  EXPECT_EQ(kill(started, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  StopPeerProcess(&pid);  // nothing left to end
}

// A run longer than the default lifetime gives its peers a lifetime of its own; without it
// the peers of a long benchmark ended themselves mid-run.
TEST_F(PeerProcessTest, TheLifetimeSetBeforeAStartReachesThePeer) {
  ASSERT_EQ(PeerLifetime(), std::chrono::seconds(900));
  SetPeerLifetime(std::chrono::seconds(4000));
  pid_t pid = -1;
  PortMap ports;
  std::string error;
  const bool started = StartPeerProcess(
      CommandPrinting("STAND_IN {\"a_port\": 1, \"b_port\": 2}"), &pid, &ports, &error);
  SetPeerLifetime(std::chrono::seconds(0));  // back to the default
  ASSERT_TRUE(started) << error;
  EXPECT_EQ(Read("args"), "serve --proxy --max-lifetime-s 4000");
  StopPeerProcess(&pid);
  EXPECT_EQ(PeerLifetime(), std::chrono::seconds(900));
}

TEST_F(PeerProcessTest, ABadPortLineIsAnErrorAndEndsTheChild) {
  const char* kLines[] = {
      "STAND_IN {\"a_port\": 1}",                      // a name missing
      "STAND_IN {\"a_port\": 1, \"b_port\": \"2\"}",  // not a number
      "STAND_IN [1, 2]",                               // not an object
      "OTHER {\"a_port\": 1, \"b_port\": 2}",          // another prefix
  };
  for (const char* line : kLines) {
    pid_t pid = 12345;
    PortMap ports;
    std::string error;
    EXPECT_FALSE(StartPeerProcess(CommandPrinting(line), &pid, &ports, &error)) << line;
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(error, std::string("the stand-in gave no port line (got \"") + line + "\")");
    pid_t started = std::stoi(Read("pid"));
    EXPECT_EQ(kill(started, 0), -1) << line;
  }
}

}  // namespace
}  // namespace sorvetil::peer_process
