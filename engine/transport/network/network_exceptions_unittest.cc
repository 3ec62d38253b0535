/*
 * Checks that the four socket exceptions can be caught as ostrel::BaseException and still carry
 * their own name and message. Each case throws one exception from a callable, and the single test
 * body compares the name, the message and the combined text with literals. A change to a format
 * string in the exception classes therefore has to be repeated here.
 */
#include "engine/transport/network/network_exceptions.h"

#include <sys/socket.h>

#include <functional>
#include <string>

#include "gtest/gtest.h"

namespace network {
namespace {

struct ExceptionCase {
  const char* name;
  // Throws the concrete type inside the test's try block, so the catch by base reference is what
  // gets exercised.
  std::function<void()> raise;
  const char* message;
};

class NetworkExceptionTest : public ::testing::TestWithParam<ExceptionCase> {};

// The sessions catch every channel failure as the engine's base exception and log its text.
TEST_P(NetworkExceptionTest, CaughtAsBaseExceptionWithItsNameAndMessage) {
  const ExceptionCase& c = GetParam();
  try {
    c.raise();
    FAIL() << "nothing thrown";
  } catch (const ostrel::BaseException& e) {
    EXPECT_EQ(e.GetName(), c.name);
    EXPECT_EQ(e.GetMessage(), c.message);
    // The combined text is the name, a colon with a space, and the message.
    EXPECT_EQ(e.ToString(), std::string(c.name) + ": " + c.message);
  }
}

// The expected texts hold the Linux numbers of the socket constants: SOL_SOCKET is 1, SO_SNDBUF 7
// and SO_RCVBUF 8.
INSTANTIATE_TEST_SUITE_P(
    Messages, NetworkExceptionTest,
    ::testing::Values(
        ExceptionCase{"CreateSocketException",
                      [] { throw CreateSocketException(2, "getaddr error"); },
                      "create socket failed,proto: 2, error: getaddr error"},
        ExceptionCase{"SetSockOptException",
                      [] { throw SetSockOptException(7, SOL_SOCKET, SO_SNDBUF); },
                      "setsockopt failed, socket: 7, level: 1, opt_name: 7"},
        ExceptionCase{"SetSockOptException",
                      [] { throw SetSockOptException(12, SOL_SOCKET, SO_RCVBUF); },
                      "setsockopt failed, socket: 12, level: 1, opt_name: 8"},
        ExceptionCase{"SocketConnectException",
                      [] {
                        throw SocketConnectException(5, "127.0.0.1", 8000, 1,
                                                     "check_connected failed");
                      },
                      "connect failed, socket: 5, remote_ip: 127.0.0.1, remote_port: 8000, "
                      "proto: 1, error: check_connected failed"},
        ExceptionCase{"SocketReadWriteException",
                      [] {
                        throw SocketReadWriteException(
                            9, "0000:0000:0000:0000:0000:0000:0000:0001", 443, 2,
                            "Connection refused");
                      },
                      "read/write failed, socket: 9, remote_ip: "
                      "0000:0000:0000:0000:0000:0000:0000:0001, remote_port: 443, proto: 2, "
                      "error: Connection refused"}),
    [](const ::testing::TestParamInfo<ExceptionCase>& info) {
      // SetSockOptException appears twice, and gtest wants unique names, so the index is appended:
      // SetSockOptException1 and SetSockOptException2.
      return std::string(info.param.name) + std::to_string(info.index);
    });

}  // namespace
}  // namespace network
