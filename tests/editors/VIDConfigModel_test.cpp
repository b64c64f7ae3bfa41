// SPDX-License-Identifier: Apache-2.0
// The video wizard: the checks in order, the three tables it changes, and
// that nothing is written unless every read and change succeeded.
#include "kt3editors/VIDConfigModel.h"

#include "editor_fixture.h"

namespace kt3editors {
namespace {

// A complete, valid program: PMT "0x100" is 256, next to video 257 and audio 258.
VideoForm Form(bool scrambled = false) {
  VideoForm f;
  f.program = "7";
  f.scrambled = scrambled;
  f.pmtPid = "0x100";
  f.videoPid = "257";
  f.audioPid = "258";
  f.ip = kt3::Ipv4{127, 0, 0, 50};
  f.port = "5000";
  return f;
}

// OopsText turns the wizard's result codes into the texts the operator sees.
TEST(VideoOops, Texts) {
  EXPECT_STREQ(OopsText(INVALID_PROGRAM), "Invalid Program Number");
  EXPECT_STREQ(OopsText(INVALID_PORT), "Invalid Port");
  EXPECT_STREQ(OopsText(PID_LIST_FULL), "PID List is Full");
}

class VideoWizard : public testing::EditorFixture {
 protected:
  // Opens a kind 12 receiver and signs the link with the fake receiver's password. It also fills
  // every PAT PMT entry and every PID slot with 8191, the value a slot still holds when no program
  // uses it.
  void SetUp() override {
    Open(12);
    link().SetPassword(library.receiverPassword);
    library.tables.pat.pmtPids.fill(8191);
    auto& t = std::get<kt3::PidTableMasks>(library.tables.pidTable);
    t.pids.fill(8191);
  }
  // The table writes, in order.
  std::vector<std::string> Writes() const {
    // Only table writes count: SetPassword also starts with "Set", so it is removed.
    std::vector<std::string> out = Sent("Set");
    std::erase(out, "SetPassword");
    return out;
  }
  kt3::PidTableMasks& Pids() { return std::get<kt3::PidTableMasks>(library.tables.pidTable); }
  // The operator enters `f` field by field and presses Apply.
  bool Apply(const VideoForm& f) {
    model.textEdited(VideoText::Program, f.program);
    model.textEdited(VideoText::PmtPid, f.pmtPid);
    model.textEdited(VideoText::VideoPid, f.videoPid);
    model.textEdited(VideoText::AudioPid, f.audioPid);
    model.textEdited(VideoText::Port, f.port);
    model.scrambledClicked(f.scrambled);
    model.ipEdited(f.ip);
    return model.apply(context());
  }
  VIDConfigModel model;
};

TEST_F(VideoWizard, ChecksInOrder) {
  struct Case {
    void (*edit)(VideoForm&);
    const char* text;
    const char* title;
  };
  // The PMT case also sets a bad port, and only the PMT is reported, so the PMT is checked before
  // the port. The address refusal has its own title, "Invalid IP".
  const Case cases[] = {
      {[](VideoForm& f) { f.program = "0"; }, "Invalid Program Number", "Operation Failed"},
      {[](VideoForm& f) {
         f.pmtPid = "8191";
         f.port = "0";
       },
       "Invalid PMT PID", "Operation Failed"},
      {[](VideoForm& f) { f.videoPid = "1x0"; }, "Invalid Video PID", "Operation Failed"},
      {[](VideoForm& f) { f.audioPid = ""; }, "Invalid Audio PID", "Operation Failed"},
      {[](VideoForm& f) { f.ip.reset(); }, "Invalid IP Address!", "Invalid IP"},
      {[](VideoForm& f) { f.port = "65536"; }, "Invalid Port", "Operation Failed"},
  };
  // The wizard is opened once, and the only Get comes from that opening: refused checks read no
  // further tables and write nothing.
  model.open(context());
  for (const Case& c : cases) {
    VideoForm f = Form();
    c.edit(f);
    ui.messages.clear();
    EXPECT_FALSE(Apply(f));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.text);
    EXPECT_EQ(ui.messages[0].title, c.title);
  }
  EXPECT_TRUE(Sent("Get").size() == 1 && Writes().empty()) << ::testing::PrintToString(library.calls());
}

TEST_F(VideoWizard, EntersTheProgramEverywhere) {
  // Destination 2 already exists and serves PID 600, which loses it; PID 258
  // is held as MPE and becomes RAW with the destination added.
  Pids().destinations[0] = {{127, 0, 0, 9}, 1234};
  // Destination 2 matches the form's address and port. 0x2000 is its bit in the masks here: PID
  // 600 keeps only 0x8000 afterward, and the added PIDs gain 0x2000.
  Pids().destinations[2] = {{127, 0, 0, 50}, 5000};
  Pids().pids[0] = 600;
  Pids().destinationMasks[0] = 0x8000 | 0x2000;
  Pids().pids[1] = 258;
  // PID 258 starts as type 1 (MPE) and must end as 0 (RAW).
  Pids().pidTypes[1] = 1;
  Pids().destinationMasks[1] = 0x8000;
  // Program 7 already has a PAT entry, so its PMT PID 99 is replaced by 256 instead of a second
  // entry being added.
  library.tables.pat.programNumbers[0] = 7;
  library.tables.pat.pmtPids[0] = 99;
  model.open(context());
  // Kind 12 shows the Scrambled box, so the CAM list is part of the writes.
  EXPECT_TRUE(model.scrambledShown());
  ASSERT_TRUE(Apply(Form(true))) << ::testing::PrintToString(ui.messageTexts());
  EXPECT_EQ(ui.messages.back().text, "Updates to the PAT, CAM, and Content tables have been applied.");
  EXPECT_EQ(ui.messages.back().title, "INFO");
  EXPECT_EQ(Writes(), (std::vector<std::string>{"SetPat", "SetCamPrograms", "SetPidTable"}));

  EXPECT_EQ(library.tables.pat.pmtPids[0], 0x100);
  EXPECT_EQ(library.tables.camPrograms.camPrograms[0], 7);
  const kt3::PidTableMasks& t = Pids();
  EXPECT_EQ(t.destinationMasks[0], 0x8000);
  EXPECT_EQ(t.pids[1], 258);
  EXPECT_EQ(t.pidTypes[1], 0);
  EXPECT_EQ(t.destinationMasks[1], 0x8000 | 0x2000);
  // The new PMT and video PIDs take the first two free slots, 2 and 3; the video PID gets only
  // destination 2's bit, and slot 4 stays free.
  EXPECT_EQ(t.pids[2], 0x100);
  EXPECT_EQ(t.pids[3], 257);
  EXPECT_EQ(t.destinationMasks[3], 0x2000);
  EXPECT_EQ(t.pids[4], 8191);

  // The same program again changes nothing.
  const auto before = library.tables;
  // Reapplying the same program finds everything already in place and leaves the PAT and PID
  // tables equal to the copy taken before.
  ASSERT_TRUE(Apply(Form(true)));
  EXPECT_EQ(library.tables.pat, before.pat);
  EXPECT_EQ(library.tables.pidTable, before.pidTable);
}

TEST_F(VideoWizard, NothingIsWrittenAfterAFailureBeforeTheWrites) {
  using kt3console::testing::FakeLibrary;
  struct Case {
    void (*setup)(FakeLibrary&);
    const char* text;
  };
  const Case cases[] = {
      {[](FakeLibrary& l) { l.tables.camPrograms.camPrograms.fill(9); }, "CAM Program Table is Full"},
      {[](FakeLibrary& l) { l.tables.pat.programNumbers.fill(9); }, "PAT is Full"},
      {[](FakeLibrary& l) {
         for (auto& d : std::get<kt3::PidTableMasks>(l.tables.pidTable).destinations) d.port = 1;
       },
       "Destination List is Full"},
      {[](FakeLibrary& l) {
         auto& pids = std::get<kt3::PidTableMasks>(l.tables.pidTable).pids;
         pids.fill(5);
         // One free slot is not enough for the three PIDs a program needs.
         pids[0] = 8191;
       },
       "PID List is Full"},
      {[](FakeLibrary& l) { l.script["GetPidTable"] = {-1}; },
       "The PID table could not be read from the receiver. Nothing has been written; the receiver is "
       "unchanged."},
  };
  for (const Case& c : cases) {
    // Clears the fake tables and reruns SetUp, which refills the 8191 slots, so each case starts
    // from an empty receiver.
    library.tables = {};
    SetUp();
    c.setup(library);
    ui.messages.clear();
    model.open(context());
    EXPECT_FALSE(Apply(Form(true)));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.text);
    // Every fullness check and the failed PID table read happen before the first write, so the
    // receiver is left unchanged.
    EXPECT_TRUE(Writes().empty()) << c.text;
  }
}

TEST_F(VideoWizard, AFailedWriteStopsThereAndSaysSo) {
  // Kind 13 hides Scrambled, so the CAM list is skipped, and this setup repeats SetUp's filling
  // for that kind.
  Open(13);
  link().SetPassword(library.receiverPassword);
  library.tables.pat.pmtPids.fill(8191);
  std::get<kt3::PidTableMasks>(library.tables.pidTable).pids.fill(8191);
  model.open(context());
  EXPECT_FALSE(model.scrambledShown());
  // The PID table write returns a scripted error after the PAT has already been written; the
  // message says the receiver is left in an intermediate state.
  library.script["SetPidTable"] = {0x400C};
  // "Scrambled" is hidden for this kind: the CAM list is neither read nor written.
  EXPECT_FALSE(Apply(Form(true)));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("PID table could not be written"), std::string::npos);
  EXPECT_NE(ui.messages[0].text.find("intermediate state"), std::string::npos);
  EXPECT_TRUE(Sent("GetCam").empty() && Sent("SetCam").empty());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"SetPat", "SetPidTable"}));

  // The machine stops at the step that failed.
  library.script["SetPat"] = {-1};
  // start() and step() run the same writes one step at a time; the loop fails the test if the
  // machine reaches Done, because the PAT write is scripted to fail first.
  model.start(Form());
  while (model.step(context()) != VideoStep::Failed) ASSERT_NE(model.current(), VideoStep::Done);
  EXPECT_NE(model.failure()->text.find("The PAT could not be written"), std::string::npos);
}

TEST_F(VideoWizard, UnsavedFlag) {
  model.open(context());
  EXPECT_FALSE(model.unsaved());
  model.textEdited(VideoText::Program, "7");
  EXPECT_TRUE(model.unsaved());
  // Apply clears it, whatever its outcome.
  VideoForm f = Form();
  f.program = "";
  Apply(f);
  EXPECT_FALSE(model.unsaved());
}

}  // namespace
}  // namespace kt3editors
