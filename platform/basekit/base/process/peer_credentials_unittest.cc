/*
 * Checks that the peer's identity comes from the kernel and that the acceptance rule compares user
 * ids. The first two tests use real descriptors, and the last feeds made-up credentials to
 * IsTrustedPeer, so it needs no second user.
 */
#include "base/process/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(PeerCredentialsTest, TheKernelNamesTheOtherEnd) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Both ends of the pair belong to this process, so the kernel must name our own ids.
  std::optional<PeerCredentials> peer = ReadPeerCredentials(fds[0]);
  ASSERT_TRUE(peer.has_value());
  EXPECT_EQ(peer->pid, ::getpid());
  EXPECT_EQ(peer->uid, ::geteuid());
  EXPECT_EQ(peer->gid, ::getegid());
  EXPECT_TRUE(IsTrustedPeer(*peer, ::geteuid()));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PeerCredentialsTest, NothingToAskWithoutAConnectedSocket) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A pipe is no socket, so the credentials query itself fails; -1 below fails as a bad
  // descriptor.
  EXPECT_FALSE(ReadPeerCredentials(pipe_fds[0]).has_value());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_FALSE(ReadPeerCredentials(-1).has_value());
}

TEST(PeerCredentialsTest, OnlyAPeerOfTheSameUserIsTrusted) {
  const struct {
    PeerCredentials peer;
    uid_t own;
    bool trusted;
  } kCases[] = {
      {{100, 1000, 1000}, 1000, true},
      {{100, 1001, 1000}, 1000, false},  // another user, even in our group
      {{100, 0, 0}, 1000, false},        // root is another user too
      {{0, 1000, 1000}, 1000, false},    // a peer the kernel could not name
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsTrustedPeer(c.peer, c.own), c.trusted)
        << "uid " << c.peer.uid << " pid " << c.peer.pid;
  }
}

}  // namespace
}  // namespace base
