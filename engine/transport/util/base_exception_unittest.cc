/*
 * Checks the text the exceptions print and that it survives copying. One test walks a table of
 * exceptions held by base pointer; the other throws, catches by base reference and reads the copy
 * after the handler has ended.
 */
#include "engine/transport/util/base_exception.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

TEST(BaseExceptionTest, PrintsNameColonMessage) {
  struct Case {
    // Held through the base so that one table can mix both classes.
    std::shared_ptr<BaseException> exception;
    const char* name;
    const char* message;
    const char* text;
  };
  const Case kCases[] = {
      {std::make_shared<ParameterException>("encode_rtp_d2p_req_state failed"),
       "ParameterException", "encode_rtp_d2p_req_state failed",
       "ParameterException: encode_rtp_d2p_req_state failed"},
      {std::make_shared<BaseException>("OutsideError", "curl said no"), "OutsideError",
       "curl said no", "OutsideError: curl said no"},
      // An empty message still gets the separator.
      {std::make_shared<ParameterException>(""), "ParameterException", "",
       "ParameterException: "},
      {std::make_shared<BaseException>("", ""), "", "", ": "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.exception->GetName(), c.name);
    EXPECT_EQ(c.exception->GetMessage(), c.message);
    EXPECT_EQ(c.exception->ToString(), c.text);
  }
}

// The session loops catch by reference to the base and keep copies after the handler ends.
TEST(BaseExceptionTest, KeepsTextsWhenCaughtAsBaseAndCopied) {
  std::unique_ptr<BaseException> kept;
  try {
    throw ParameterException(std::string("encode_rtp_u2r_req_state failed"));
  } catch (const BaseException& caught) {
    // Copying through the base reference slices the object down to a BaseException. The printed
    // name survives because it is a stored string, not something taken from the dynamic type.
    kept = std::make_unique<BaseException>(caught);
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->ToString(), "ParameterException: encode_rtp_u2r_req_state failed");

  ParameterException original("x");
  ParameterException copy(original);
  EXPECT_EQ(copy.ToString(), "ParameterException: x");
}

}  // namespace
}  // namespace ostrel
