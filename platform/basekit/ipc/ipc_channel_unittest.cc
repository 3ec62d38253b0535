/*
 * Exercises Channel over UNIX sockets in two ways. ChannelTest pairs a server channel with a
 * separate peer process and checks echoed fields, passed descriptors and exit codes; RawSocketTest
 * plays one end by hand, writing and reading exact bytes to pin down the hello, message framing
 * and the refusal of strangers. Channels run on the test thread's IO loop, so nothing is read or
 * written until a wait or a raw read runs that loop. An id may end in a backslash and a secret:
 * the part before it names the socket, and the secret goes into the client's hello.
 */
#include "ipc/ipc_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/process/shared_memory.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "ipc/channel_name.h"
#include "ipc/ipc_message_template.h"
#include "ipc/ipc_message_utils.h"
#include "ipc/test_peer/channel_test_support.h"
#include "ipc/test_peer/test_peer_protocol.h"

namespace IPC {
namespace {

using ipc_test_peer::CountOwnDescriptors;
using ipc_test_peer::LaunchPeer;
using ipc_test_peer::RecordingListener;

using PlayStatus = MessageWithParams<0x100A0, int32_t, std::u16string>;
using Mixed = MessageWithParams<0x10050, bool, double, int64_t, uint32_t, std::string,
                                std::u16string, std::vector<std::string>>;

// The server is declared after the loop and the listener it uses, so it is destroyed before both.
class ChannelTest : public ::testing::Test {
 protected:
  ~ChannelTest() override {
    // Reached with a valid peer when a test ended without waiting for its exit. Signal 9 ends the
    // process whatever state it is in, and the last argument waits until it is gone.
    if (peer_.IsValid()) base::KillProcess(peer_.Pid(), 9, true);
  }

  // A server channel here and ipc_test_peer as its client.
  void StartServerAndPeer(const std::string& server_id, const std::string& peer_id) {
    server_ = std::make_unique<Channel>(server_id, Channel::MODE_SERVER, &listener_);
    // Must come before the launch: the peer connects as a client and needs the socket to exist.
    ASSERT_TRUE(server_->Connect());
    peer_ = LaunchPeer({"client", peer_id});
    ASSERT_TRUE(peer_.IsValid());
  }

  // Gives the peer's exit code, or -1 after 20 seconds. On a timeout peer_ stays set, so the
  // destructor still kills the process.
  int WaitForPeerExit() {
    int code = -1;
    if (!peer_.WaitForExitWithTimeout(std::chrono::seconds(20), &code)) return -1;
    // Forgets the finished process; the destructor would otherwise send a signal to an id that may
    // belong to another process by then.
    peer_ = base::Process();
    return code;
  }

  Message* Request(uint32_t type) {
    return new Message(MSG_ROUTING_NONE, type, Message::PRIORITY_NORMAL);
  }

  // Asks the peer for its count and walks the messages that arrive after the call began, passing
  // over other types. In the 10,000-message test one answer is already recorded and 5000 echoed
  // doubles come first, so the second answer is found at index 5001. Gives -1 when no answer
  // comes.
  int PeerDescriptorCount() {
    size_t seen = listener_.message_count();
    server_->Send(Request(ipc_test_peer::kCountDescriptors));
    for (;;) {
      if (!listener_.WaitUntil([&] { return listener_.message_count() > seen; })) return -1;
      const Message& answer = listener_.message(seen++);
      if (answer.type() != ipc_test_peer::kDescriptorCount) continue;
      PickleIterator it(answer);
      int count = -1;
      EXPECT_TRUE(it.ReadInt(&count));
      return count;
    }
  }

  ipc_test_peer::ScopedRuntimeDir runtime_dir_;
  base::MessageLoopForIO loop_;
  RecordingListener listener_;
  std::unique_ptr<Channel> server_;
  base::Process peer_;
};

TEST_F(ChannelTest, PeerProcessConnectsAndEchoesEveryFieldType) {
  const std::string id = GenerateVerifiedChannelID("");
  StartServerAndPeer(id, id);
  // Sent before the client is there: queued behind the hello.
  PlayStatus status(MSG_ROUTING_NONE, 103, u"\u76f4\u64ad");
  // The values reach the awkward parts of each type: -5 shifted by 40 bits needs the upper half of
  // the int64, 0xDEADBEEF has its top bit set, and the list holds an empty string between two
  // others.
  Mixed mixed(MSG_ROUTING_NONE, true, 0.75, int64_t{-5} << 40, 0xDEADBEEFu, "abc", u"w",
              {"a", "", "ccc"});
  // Copies are sent, so the originals stay here for the byte comparison.
  server_->Send(new Message(status));
  server_->Send(new Message(mixed));
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.message_count() == 2; }));

  EXPECT_EQ(listener_.connects(), 1);
  EXPECT_EQ(listener_.peer_pid(), peer_.Pid()) << "the kernel's word for the peer";
  const Message& first = listener_.message(0);
  const Message& second = listener_.message(1);
  // Compares header and payload together, so a change of routing id, type or flags on the way
  // would show as well.
  EXPECT_EQ(std::string(first.data(), first.size()), std::string(status.data(), status.size()));
  EXPECT_EQ(std::string(second.data(), second.size()), std::string(mixed.data(), mixed.size()));
  Mixed::Param p;
  ASSERT_TRUE(Mixed::Read(&second, &p));
  EXPECT_EQ(p, std::make_tuple(true, 0.75, int64_t{-5} << 40, 0xDEADBEEFu, std::string("abc"),
                               std::u16string(u"w"), std::vector<std::string>{"a", "", "ccc"}));

  // The peer exits with 0 on request, unlike the 3 it gives when its channel fails. Its exit
  // closes the socket, which the server then reports as an error.
  server_->Send(Request(ipc_test_peer::kQuit));
  EXPECT_EQ(WaitForPeerExit(), 0);
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.errors() == 1; }));
  EXPECT_FALSE(server_->Send(Request(1))) << "a failed channel takes no more messages";
}

TEST_F(ChannelTest, WrongSecretClosesTheChannel) {
  base::ScopedLogCapture log;
  // The part before the backslash is the same, so both ends meet at one socket; only the secrets,
  // 1234 and 4321, differ.
  StartServerAndPeer("77.1.4242\\1234", "77.1.4242\\4321");
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.errors() == 1; }));
  EXPECT_EQ(listener_.connects(), 0);
  EXPECT_EQ(listener_.message_count(), 0u);
  EXPECT_EQ(log.Count("IPC hello with a wrong secret"), 1u);
  EXPECT_EQ(WaitForPeerExit(), 3) << "the peer sees its channel fail";
}

TEST_F(ChannelTest, SectionPassesAndMapsOnTheFarSide) {
  const std::string id = GenerateVerifiedChannelID("");
  StartServerAndPeer(id, id);
  const std::string picture = "RGB24 bytes of a preview picture";
  base::SharedMemory section;
  ASSERT_TRUE(section.CreateAndMapAnonymous(picture.size()));
  // Filled before the handle is sent: the peer maps this same memory, not a copy of it.
  memcpy(section.memory(), picture.data(), picture.size());

  Message* m = Request(ipc_test_peer::kMapSection);
  ParamTraits<FileDescriptorForTransit>::Write(m, FileDescriptorForTransit{section.handle()});
  // The length travels as a field of its own after the descriptor, 32 bytes for this text.
  m->WriteUInt32(static_cast<uint32_t>(picture.size()));
  server_->Send(m);
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.message_count() == 1; }));
  PickleIterator it(listener_.message(0));
  std::string seen;
  ASSERT_TRUE(it.ReadString(&seen));
  EXPECT_EQ(seen, picture);
}

TEST_F(ChannelTest, DescriptorCountsStayFlatOver10000Messages) {
  const std::string id = GenerateVerifiedChannelID("");
  StartServerAndPeer(id, id);
  base::SharedMemory section;
  ASSERT_TRUE(section.CreateAnonymous(4096));
  const int peer_before = PeerDescriptorCount();
  // Taken after the peer's first answer, when the connection is up. Counted earlier, the accepted
  // socket could be missing here and look like a leak at the end.
  const int own_before = CountOwnDescriptors();

  for (int i = 0; i < 10000; ++i) {
    // Odd numbers carry a descriptor and get no reply; even ones carry a double that is echoed,
    // such as 0.0002 for i = 2. That makes 5000 of each.
    Message* m = Request(i % 2 ? ipc_test_peer::kTakeDescriptor : 0x10067);
    if (i % 2)
      ParamTraits<FileDescriptorForTransit>::Write(m, FileDescriptorForTransit{section.handle()});
    else
      m->WriteDouble(i / 10000.0);
    server_->Send(m);
  }
  // The answer comes after all 10,000 have been handled, since the channel keeps order.
  EXPECT_EQ(PeerDescriptorCount(), peer_before);
  // The 2 stands for the answers to the two descriptor counts.
  EXPECT_EQ(listener_.message_count(), 2u + 5000u) << "the doubles came back, nothing else";
  EXPECT_EQ(CountOwnDescriptors(), own_before);
}

// One end spoken to byte by byte from this process.
class RawSocketTest : public ::testing::Test {
 protected:
  // Connects without running the loop: the kernel completes the connection from the listen backlog
  // before the channel accepts it. The caller closes the returned descriptor.
  int ConnectRaw(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the address was zeroed, so the path stays
    // terminated.
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
  }
  // Reads `n` bytes (fewer when the channel closes first), running the loop meanwhile so the
  // channel can write; the loop wakes when the socket has something, not on a timer.
  std::string ReadRaw(int fd, size_t n) {
    struct Reader : base::MessageLoopForIO::Watcher {
      void OnFileCanReadWithoutBlocking(int fd) override {
        char buffer[256];
        // Never asks for more than is still wanted, so bytes after the first `n` stay in the
        // socket for a later call.
        ssize_t r = recv(fd, buffer, std::min(sizeof(buffer), want - got.size()), MSG_DONTWAIT);
        if (r > 0) got.append(buffer, static_cast<size_t>(r));
        // Zero means the other end closed, and what came so far is the result. A negative result,
        // such as nothing to read yet, leaves the watch waiting.
        if (r == 0 || got.size() >= want) quit.Run();
      }
      void OnFileCanWriteWithoutBlocking(int) override {}
      size_t want = 0;
      std::string got;
      base::Closure quit;
    } reader;
    reader.want = n;
    base::RunLoop run_loop;
    reader.quit = run_loop.QuitClosure();
    // Declared after the reader, so it is destroyed first and the watch ends before the object it
    // calls.
    base::MessageLoopForIO::FileDescriptorWatcher watch;
    // The watch is persistent, since the wanted bytes may come in several pieces.
    EXPECT_TRUE(loop_.WatchFileDescriptor(fd, true, base::MessageLoopForIO::WATCH_READ, &watch,
                                          &reader));
    loop_.PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), base::TimeDelta::FromSeconds(10));
    run_loop.Run();
    return reader.got;
  }
  void WriteRaw(int fd, const std::string& bytes) {
    // Without MSG_NOSIGNAL, a write to a channel that has closed would kill the test process with
    // SIGPIPE instead of failing the check.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Builds a hello as it goes over the wire: a 16-byte header, the process id and, unless the
  // pointer is null, the secret. That is 20 bytes without a secret and 24 with one.
  static std::string Hello(int pid, const uint32_t* secret) {
    Message hello(MSG_ROUTING_NONE, Channel::HELLO_MESSAGE_TYPE, Message::PRIORITY_NORMAL);
    hello.WriteInt(pid);
    if (secret) hello.WriteUInt32(*secret);
    return std::string(hello.data(), hello.size());
  }
  static std::string Bytes(const Message& m) { return std::string(m.data(), m.size()); }

  ipc_test_peer::ScopedRuntimeDir runtime_dir_;
  base::MessageLoopForIO loop_;
  RecordingListener listener_;
};

TEST_F(RawSocketTest, HelloBytesOfBothEnds) {
  // Server of an id with a secret: four bytes of process id only.
  Channel server("4321.7.5550123\\99", Channel::MODE_SERVER, &listener_);
  ASSERT_TRUE(server.Connect());
  // The file name leaves out the secret and also the last digit before the backslash: 5550123
  // becomes 555012.
  EXPECT_EQ(server.socket_path(), runtime_dir_.path() + "/dravu.4321.7.555012");
  struct stat st;
  ASSERT_EQ(stat(runtime_dir_.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int fd = ConnectRaw(server.socket_path());
  // The server speaks first: its hello arrives although this end has sent nothing.
  EXPECT_EQ(ReadRaw(fd, 20), Hello(getpid(), nullptr));
  close(fd);

  // Client of the same id: process id and secret, eight bytes.
  std::string path = runtime_dir_.path() + "/dravu.4321.7.555012";
  // The server's socket file is still there, and binding to an existing path fails.
  unlink(path.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  Channel client("4321.7.5550123\\99", Channel::MODE_CLIENT, &listener_);
  // Connect can finish before accept is called because the kernel holds the connection in the
  // backlog. Both calls run on this thread, so accept has to come second.
  ASSERT_TRUE(client.Connect());
  int accepted = accept(listener, nullptr, nullptr);
  const uint32_t secret = 99;
  EXPECT_EQ(ReadRaw(accepted, 24), Hello(getpid(), &secret));
  close(accepted);
  close(listener);
}

TEST_F(RawSocketTest, WithoutASecretNeitherEndValidates) {
  Channel server("abc", Channel::MODE_SERVER, &listener_);
  ASSERT_TRUE(server.Connect());
  int fd = ConnectRaw(server.socket_path());
  EXPECT_EQ(ReadRaw(fd, 20), Hello(getpid(), nullptr));
  // An id with no backslash has no secret, so a hello with just a process id is accepted.
  WriteRaw(fd, Hello(12345, nullptr));
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.connects() == 1; }));
  EXPECT_EQ(listener_.peer_pid(), getpid()) << "not the 12345 the hello claims";
  close(fd);
}

TEST_F(RawSocketTest, MessagesSplitAcrossAndMergedWithinReads) {
  Channel server("5.5.55\\7", Channel::MODE_SERVER, &listener_);
  ASSERT_TRUE(server.Connect());
  int fd = ConnectRaw(server.socket_path());
  const uint32_t secret = 7;
  MessageWithParams<0x10080, std::string> a(MSG_ROUTING_NONE, "abc");
  MessageWithParams<0x10097, int32_t, std::u16string> b(MSG_ROUTING_NONE, 1000, u"ok");
  MessageWithParams<0x10058> c(MSG_ROUTING_NONE);
  // Hello and two messages in one write, a third one split into single bytes.
  WriteRaw(fd, Hello(1, &secret) + Bytes(a) + Bytes(b));
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.message_count() == 2; }));
  // This message has no fields, so it is just its 16-byte header and becomes complete with the
  // last byte.
  std::string third = Bytes(c);
  for (char byte : third) {
    // Checked before each write, so a message delivered after 15 or fewer of its bytes would fail
    // here.
    EXPECT_EQ(listener_.message_count(), 2u);
    WriteRaw(fd, std::string(1, byte));
    // Lets the channel read this byte by itself. Without it the bytes would gather in the socket
    // and arrive together.
    loop_.RunUntilIdle();
  }
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.message_count() == 3; }));
  EXPECT_EQ(Bytes(listener_.message(0)), Bytes(a));
  EXPECT_EQ(Bytes(listener_.message(1)), Bytes(b));
  EXPECT_EQ(Bytes(listener_.message(2)), third);
  EXPECT_EQ(listener_.errors(), 0);
  close(fd);
}

TEST_F(RawSocketTest, FirstMessageMustBeTheHelloWithItsSecret) {
  struct Case {
    const char* name;
    std::string first;
  };
  // The id below ends in 7, so 8 is well-formed but does not match.
  const uint32_t wrong = 8;
  MessageWithParams<0x10058> other(MSG_ROUTING_NONE);
  const Case cases[] = {{"another type", Bytes(other)},
                        {"no secret", Hello(1, nullptr)},
                        {"wrong secret", Hello(1, &wrong)}};
  for (const Case& c : cases) {
    // A new listener for each case starts the counts at zero. The server is declared after it and
    // is gone before the next case listens on the same path.
    RecordingListener listener;
    Channel server("5.5.55\\7", Channel::MODE_SERVER, &listener);
    ASSERT_TRUE(server.Connect());
    int fd = ConnectRaw(server.socket_path());
    WriteRaw(fd, c.first);
    ASSERT_TRUE(listener.WaitUntil([&] { return listener.errors() == 1; })) << c.name;
    EXPECT_EQ(listener.connects(), 0) << c.name;
    close(fd);
  }
}

TEST_F(RawSocketTest, OversizedMessageFailsTheChannel) {
  base::ScopedLogCapture log;
  Channel server("abc", Channel::MODE_SERVER, &listener_);
  ASSERT_TRUE(server.Connect());
  int fd = ConnectRaw(server.socket_path());
  std::string header(16, '\0');
  // 128 MiB, written over the first four bytes of a zeroed header, where the payload size sits.
  // None of that payload is sent, so the channel has to refuse on the header alone.
  uint32_t size = 0x8000000;
  memcpy(&header[0], &size, 4);
  // The plain hello comes first because any other first message would fail the channel for a
  // different reason.
  WriteRaw(fd, Hello(1, nullptr) + header);
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.errors() == 1; }));
  EXPECT_EQ(log.Count("IPC message is too big"), 1u);
  close(fd);
}

TEST_F(RawSocketTest, PeerOfAnotherUserIsRefusedByTheServer) {
  // The kernel reports this process's own uid; the channel is told to trust another one, which
  // is how a stranger looks to it.
  base::ScopedLogCapture log;
  Channel server("abc", Channel::MODE_SERVER, &listener_);
  server.SetTrustedUidForTesting(geteuid() + 1);
  ASSERT_TRUE(server.Connect());
  int fd = ConnectRaw(server.socket_path());
  WriteRaw(fd, Hello(1, nullptr));
  // An empty result means that the server sent no byte, not even the hello it normally opens with.
  EXPECT_EQ(ReadRaw(fd, 20), "") << "closed without a hello";
  EXPECT_EQ(listener_.connects(), 0);
  EXPECT_EQ(listener_.errors(), 0) << "the server keeps waiting for its own client";
  EXPECT_EQ(log.Count("IPC peer refused"), 1u);
  close(fd);
}

TEST_F(RawSocketTest, ServerOfAnotherUserIsRefusedByTheClient) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the far end as another user";
  // The far end runs as "nobody" in a runtime folder of its own.
  const uid_t nobody = 65534;
  // The test makes the folder itself, so it can change the owner before any channel uses it. The
  // mode is the 0700 a channel expects, which leaves the owner as the one thing wrong.
  ASSERT_EQ(mkdir(runtime_dir_.path().c_str(), 0700), 0);
  ASSERT_EQ(chown(runtime_dir_.path().c_str(), nobody, nobody), 0);
  std::string parent = runtime_dir_.path().substr(0, runtime_dir_.path().rfind('/'));
  // The far end must pass through the parent folder to reach its own, and as another user it needs
  // this permission.
  ASSERT_EQ(chmod(parent.c_str(), 0755), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Started by hand so its stdout tells when it listens.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    execl(IPC_TEST_PEER_PATH, IPC_TEST_PEER_PATH, "server", "abc", "65534", nullptr);
    // Reached when exec fails. _exit ends the child at once, so it does not go on running the
    // tests as a second copy.
    _exit(127);
  }
  // With this copy of the write end closed, the read below returns end of file if the child dies
  // early, instead of blocking.
  close(out[1]);
  char ready[6] = {};
  // Blocks until the far end has printed its six bytes, by which time its socket is there.
  ASSERT_EQ(read(out[0], ready, sizeof(ready)), 6);
  close(out[0]);

  base::ScopedLogCapture log;
  Channel client("abc", Channel::MODE_CLIENT, &listener_);
  EXPECT_FALSE(client.Connect());
  // Refused on the folder already: its owner could have put any socket there.
  EXPECT_EQ(log.Count("Unable to create pipe \\\\.\\pipe\\dravu.abc: runtime folder " +
                      runtime_dir_.path() + " belongs to user 65534"),
            1u);
  // The fixture does not know this process, so the test ends it and waits for it here.
  base::KillProcess(pid, 9, true);
}

TEST_F(RawSocketTest, BothEndsRefuseARuntimeFolderOpenToOthers) {
  // A server made the folder; then it became group- and world-accessible.
  Channel server("5.5.55\\7", Channel::MODE_SERVER, &listener_);
  ASSERT_TRUE(server.Connect());
  // Done after the first server connected, so the socket exists and the folder's mode is what
  // makes the later connects fail.
  ASSERT_EQ(chmod(runtime_dir_.path().c_str(), 0777), 0);
  base::ScopedLogCapture log;
  const std::string refused = "runtime folder " + runtime_dir_.path() + " has mode 777, not 700";
  Channel client("5.5.55\\7", Channel::MODE_CLIENT, &listener_);
  EXPECT_FALSE(client.Connect()) << "the socket is there, but anyone could have put it there";
  Channel second_server("6.6.66\\7", Channel::MODE_SERVER, &listener_);
  EXPECT_FALSE(second_server.Connect());
  // One line from the client and one from the second server; both refuse with the same wording.
  EXPECT_EQ(log.Count(refused), 2u);
  EXPECT_EQ(listener_.connects(), 0);
}

TEST_F(RawSocketTest, MissingServerIsReportedAsUnableToCreatePipe) {
  base::ScopedLogCapture log;
  Channel client("1.2.34\\5", Channel::MODE_CLIENT, &listener_);
  EXPECT_FALSE(client.Connect());
  // The logged name is the shortened one: 1.2.34 appears as 1.2.3, and the secret is not part of
  // it.
  EXPECT_EQ(log.Count("Unable to create pipe \\\\.\\pipe\\dravu.1.2.3"), 1u);
  EXPECT_FALSE(client.Send(new Message()));
}

}  // namespace
}  // namespace IPC
