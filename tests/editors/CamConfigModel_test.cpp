// SPDX-License-Identifier: Apache-2.0
// The CAM editor: the program entry, the pictures, deletions, the watchdog
// rule and a failed read that must not turn into a wiping write.
#include "kt3editors/CamConfigModel.h"

#include "editor_fixture.h"

namespace kt3editors {
namespace {

using CamEditor = testing::ModelFixture<CamConfigModel>;

TEST_F(CamEditor, AddDeleteAndPictures) {
  library.tables.camPrograms.camPrograms[0] = 10;
  library.tables.camPrograms.camProgramInfo[0] = 2;
  library.tables.camPrograms.camPrograms[2] = 20;
  library.tables.camPrograms.camProgramInfo[2] = 4;
  library.tables.camWatchdog = 30;
  ASSERT_TRUE(model.open(context()));
  EXPECT_EQ(model.watchdogText(), "30");
  EXPECT_EQ(model.lines(),
            (std::vector<CamLine>{{"10 (0xa)", CamState::Searching}, {"20 (0x14)", CamState::Found}}));

  struct Case {
    const char* text;
    const char* refusal;
  };
  const Case cases[] = {{"0x1F", nullptr},
                        {"1F", "Invalid Program Number"},
                        {"0", "Invalid Program Number"},
                        {"65536", "Invalid Program Number"},
                        {"31", "Program is already there!"},
                        {"", "Invalid Program Number"}};
  for (const Case& c : cases) {
    const Refusal r = model.add(c.text);
    EXPECT_EQ(r ? r->text : "", c.refusal ? c.refusal : "") << c.text;
  }
  // 31 took the first free slot and shows no state until read back.
  EXPECT_EQ(model.programs().camPrograms[1], 31);
  EXPECT_EQ(model.lines()[1], (CamLine{"31 (0x1f)", CamState::Blank}));
  EXPECT_TRUE(model.unsaved());

  // Deleting two selected lines removes exactly those programs.
  EXPECT_EQ(model.remove({})->text, "No programs are selected!");
  ASSERT_FALSE(model.remove({0, 2}));
  EXPECT_EQ(model.lines(), (std::vector<CamLine>{{"31 (0x1f)", CamState::Blank}}));

  // The 17th is refused as a full list, even when it is a duplicate.
  for (int p = 100; model.lines().size() < 16; ++p) ASSERT_FALSE(model.add(std::to_string(p)));
  EXPECT_EQ(model.add("31")->text, "Unable to add Program -- List Full");

  library.script["SetCamPrograms"] = {0x4020};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.back().text, "Configuration Failed!");
  ASSERT_TRUE(model.apply(context()));
  EXPECT_EQ(library.tables.camPrograms.camPrograms, model.programs().camPrograms);
}

TEST_F(CamEditor, AFailedReadShowsAndSendsTheSameList) {
  library.tables.camPrograms.camPrograms[0] = 10;
  ASSERT_TRUE(model.open(context()));
  // The next opening's read fails: Ignore starts an empty list, and that is
  // what Apply sends, never the previous opening's programs.
  library.script["GetCamPrograms"] = {-1};
  library.script["GetCamWatchdog"] = {-1};
  ui.answers = {kt3console::Answer::Ignore};
  ASSERT_TRUE(model.open(context()));
  EXPECT_EQ(ui.messages.at(0).buttons, kt3console::MessageButtons::AbortRetryIgnore);
  EXPECT_TRUE(model.lines().empty());
  EXPECT_EQ(model.watchdogText(), "");
  ASSERT_FALSE(model.add("5"));
  ASSERT_TRUE(model.apply(context()));
  EXPECT_EQ(library.tables.camPrograms.camPrograms[0], 5);
  EXPECT_EQ(library.tables.camPrograms.camPrograms[1], 0);

  library.script["GetCamPrograms"] = {-1};
  ui.answers = {kt3console::Answer::Abort};
  EXPECT_FALSE(model.open(context()));
}

TEST_F(CamEditor, Watchdog) {
  struct Case {
    const char* text;
    const char* refusal;
    std::uint16_t sent;
  };
  const Case cases[] = {{"0", nullptr, 0},
                        {"65535", nullptr, 65535},
                        {"12a", "The timeout must be a number!", 0},
                        {"", "The timeout must be a number!", 0},
                        {"-1", "The timeout must be a number!", 0},
                        {"65536", "The timeout must not exceed 65535 seconds!", 0},
                        {"99999999999999999999999", "The timeout must not exceed 65535 seconds!", 0}};
  ASSERT_TRUE(model.open(context()));
  for (const Case& c : cases) {
    library.tables.camWatchdog = 7;
    ui.messages.clear();
    model.applyWatchdog(context(), c.text);
    ASSERT_EQ(ui.messages.size(), 1u);
    if (c.refusal) {
      EXPECT_EQ(ui.messages[0].text, c.refusal) << c.text;
      EXPECT_EQ(library.tables.camWatchdog, 7) << c.text;
    } else {
      EXPECT_EQ(ui.messages[0].text, "CAM watchdog timer sent successfuly");
      EXPECT_EQ(library.tables.camWatchdog, c.sent);
    }
  }
  library.script["SetCamWatchdog"] = {-1};
  model.applyWatchdog(context(), "5");
  EXPECT_EQ(ui.messages.back().title, "CAM Reset");
  EXPECT_FALSE(model.unsaved());
}

}  // namespace
}  // namespace kt3editors
