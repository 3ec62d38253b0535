// The request extensions are checked by protoc itself: it decodes the bytes our encoders wrote
// with the schema file, independently of the generated code we link.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/transport/common/big_endian.h"
#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

// Runs `protoc --decode=<message>` on `bytes` and returns its standard output; the exit status
// goes to `status`.
std::string ProtocDecode(const std::string& message, const uint8_t* bytes, size_t size,
                         int* status) {
  std::string input_path = testing::TempDir() + "/proto_rtp_ext_XXXXXX";
  int fd = mkstemp(input_path.data());
  if (fd < 0)
    return "mkstemp failed";
  bool written = write(fd, bytes, size) == static_cast<ssize_t>(size);
  close(fd);
  std::string output;
  if (written) {
    std::string command = std::string("'") + OSTREL_PROTOC_PATH + "' --decode=" + message +
                          " -I '" + OSTREL_PROTO_RTP_EXT_DIR + "' proto_rtp_ext.proto < '" +
                          input_path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe) {
      char chunk[256];
      size_t got;
      while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
      *status = pclose(pipe);
    }
  }
  unlink(input_path.c_str());
  return output;
}

// "dev-é7" with the é as its two UTF-8 bytes; protoc prints bytes above 0x7F as octal escapes.
constexpr char kDeviceId[] = "dev-\xC3\xA9" "7";
constexpr char kProtocText[] = "deviceID: \"dev-\\303\\2517\"\n";

int EncodePublishRequest(const std::string& device_id, DataBuffer* buffer) {
  RtpU2rReqState request;
  return encode_rtp_u2r_req_state(&request, device_id, buffer);
}

int EncodePlayRequest(const std::string& device_id, DataBuffer* buffer) {
  RtpD2pReqState request;
  return encode_rtp_d2p_req_state(&request, device_id, buffer);
}

struct ExtensionCase {
  const char* message;
  int (*encode)(const std::string&, DataBuffer*);
  uint32_t n_offset;  // where the u32 length of the extension stands
};

TEST(RequestExtensionTest, ProtocDecodesTheDeviceIdOurEncodersWrote) {
  const ExtensionCase cases[] = {{"ostrel.RtpU2rExtension", EncodePublishRequest, 69},
                                {"ostrel.RtpD2pExtension", EncodePlayRequest, 189}};
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.message);
    DataBuffer buffer(512);
    ASSERT_EQ(0, c.encode(kDeviceId, &buffer));
    const uint32_t n = load_be32(buffer.data() + c.n_offset);
    ASSERT_EQ(c.n_offset + 4 + n, buffer.pending());
    int status = -1;
    EXPECT_EQ(kProtocText, ProtocDecode(c.message, buffer.data() + c.n_offset + 4, n, &status));
    EXPECT_EQ(0, status);
  }
}

}  // namespace
}  // namespace ostrel
