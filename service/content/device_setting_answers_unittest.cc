#include "service/content/device_setting_answers.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace content {
namespace {

std::vector<std::string> Infos(const std::vector<DeviceSettingAnswers::Answer>& answers) {
  std::vector<std::string> infos;
  for (const auto& answer : answers) infos.push_back((answer.ok ? "ok " : "no ") + answer.info);
  return infos;
}

// Settings that waited behind each other and took effect as the last: each is answered with
// the answer of the one that took effect, once its capture answers.
TEST(DeviceSettingAnswersTest, SupersededSettingsGetTheAnswerOfTheOneThatTookEffect) {
  DeviceSettingAnswers answers;
  answers.Asked();
  answers.Asked();
  answers.Asked();
  EXPECT_TRUE(answers.TakeDue().empty());
  answers.TookEffect();
  EXPECT_EQ(answers.waiting_for_capture(), 3u);
  EXPECT_TRUE(answers.TakeDue().empty());
  answers.CaptureAnswered({true, "", "360x640"});
  EXPECT_EQ(Infos(answers.TakeDue()),
            (std::vector<std::string>{"ok 360x640", "ok 360x640", "ok 360x640"}));
  EXPECT_EQ(answers.waiting(), 0u);
  // A capture's answer with nothing waiting for it answers nothing.
  answers.CaptureAnswered({true, "", "1x1"});
  EXPECT_TRUE(answers.TakeDue().empty());
}

// A setting that arrives while another waits to take effect is not answered by the capture of
// the one before; a refused one is answered after those before it, in the page's order.
TEST(DeviceSettingAnswersTest, AnswersKeepThePagesOrder) {
  DeviceSettingAnswers answers;
  answers.Asked();
  answers.TookEffect();  // A: its capture starts.
  answers.Asked();       // B waits to take effect.
  answers.Asked();
  answers.RefusedLast({false, "unreadable", "0x0"});  // C refused at once.
  EXPECT_TRUE(answers.TakeDue().empty()) << "A has not been answered";
  answers.CaptureAnswered({true, "", "640x360"});  // A's capture.
  EXPECT_EQ(Infos(answers.TakeDue()), std::vector<std::string>{"ok 640x360"});
  answers.TookEffect();  // B.
  EXPECT_EQ(answers.waiting_for_capture(), 1u);
  answers.CaptureAnswered({false, "failed", "0x0"});
  EXPECT_EQ(Infos(answers.TakeDue()), (std::vector<std::string>{"no 0x0", "no 0x0"}));
  EXPECT_EQ(answers.waiting(), 0u);
}

// A capture replaced before it answered: the capture that replaced it answers both.
TEST(DeviceSettingAnswersTest, ACaptureThatNeverAnsweredIsAnsweredByTheNext) {
  DeviceSettingAnswers answers;
  answers.Asked();
  answers.TookEffect();
  answers.Asked();
  answers.TookEffect();
  answers.CaptureAnswered({true, "", "360x640"});
  EXPECT_EQ(Infos(answers.TakeDue()), (std::vector<std::string>{"ok 360x640", "ok 360x640"}));
}

}  // namespace
}  // namespace content
