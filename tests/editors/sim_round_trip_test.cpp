// SPDX-License-Identifier: Apache-2.0
// Each editor once through the real library and a simulated receiver at the
// protocol's timings: open, change, Apply, and the receiver holds the change.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "key_dialogs_script.h"
#include "kt3console/library.h"
#include "kt3console/session.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/CamConfigModel.h"
#include "kt3editors/IPRemapModel.h"
#include "kt3editors/IpDataModel.h"
#include "kt3editors/NetworkConfigModel.h"
#include "kt3editors/PATCfgModel.h"
#include "kt3editors/PIDConfigModel.h"
#include "kt3editors/PasswordChangeModel.h"
#include "kt3editors/RFConfigModel.h"
#include "kt3editors/TrapConfigModel.h"
#include "kt3editors/VIDConfigModel.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"

namespace kt3editors {
namespace {

using kt3console::testing::ScriptedUi;

// One password shared by the simulated receiver, the session and the link, so every request the
// console makes carries the password the receiver holds.
constexpr const char* kPassword = "s3cret";

// Each test runs a simulator with one receiver and a console session opened on it through the real
// library, then checks the editor's change in the simulator's own state.
class SimRoundTrip : public ::testing::Test {
 protected:
  // Subclass constructors set kind before SetUp runs, so the receiver started here has their kind.
  // A status read must succeed before any editor opens, and hasReport records that the session
  // holds one.
  void SetUp() override {
    StartReceiver(kind);
    ASSERT_EQ(session->link()->GetStatus(session->status), kt3::kSuccess);
    session->hasReport = true;
  }
  void StartReceiver(std::uint16_t kind) {
    kt3sim::SimulatorConfig config;
    // The simulator gets the same cipher key and increment as the test settings the library is
    // built from, so the receiver can decrypt what the console encrypts.
    const kt3::CipherSettings cipher = kt3test::TestCipher();
    config.cipher = kt3sim::CipherConfig{cipher.key, cipher.increment};
    sim = std::make_unique<kt3sim::Simulator>(config);
    kt3sim::ReceiverConfig rx;
    rx.kind = kind;
    rx.ip = {127, 0, 0, 2};
    rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x02};
    rx.password = kPassword;
    rx.statusIntervalMs = 300;
    // The returned id is what State and Modify take to read or seed this receiver's state.
    id = sim->AddReceiver(rx);
    sim->Start();

    library = kt3console::MakeFlatLibrary(kt3test::DefaultSettings());
    session = std::make_unique<kt3console::ConsoleSession>(*library);
    // The device list is filled by hand with the receiver's own IP and MAC, so no discovery step
    // is needed; index 0 is then selected.
    kt3::DeviceInfo info;
    info.ip = rx.ip;
    info.mac = rx.mac;
    info.statusPort = 6516;
    info.kind = kind;
    session->devices.count = 1;
    session->devices.devices[0] = info;
    session->selected = 0;
    session->kind = static_cast<kt3::DeviceKind>(kind);
    kt3::ResultCode error = 0;
    // OpenReceiver sets error on failure; the assertion after it catches a missing link.
    session->adopt(library->OpenReceiver(info, 2000, error));
    ASSERT_NE(session->link(), nullptr);
    // Both the session and the link get the password: the session's copy is the one the Password
    // test reads back.
    session->setPassword(kPassword);
    session->link()->SetPassword(kPassword);
  }
  kt3console::ReceiverLink& link() { return *session->link(); }
  // Editors take the session, link, scripted UI and key-entry state together, so one context is
  // built per call.
  EditorContext context() { return {*session, link(), ui, keys}; }

  // Kind 12 unless a subclass sets another.
  std::uint16_t kind = 12;
  std::unique_ptr<kt3sim::Simulator> sim;
  kt3sim::ReceiverId id = 0;
  std::unique_ptr<kt3console::ReceiverLibrary> library;
  std::unique_ptr<kt3console::ConsoleSession> session;
  ScriptedUi ui;
  KeyEntryState keys;
};

TEST_F(SimRoundTrip, Network) {
  NetworkConfigModel model;
  ASSERT_TRUE(model.open(context()));
  model.ipEdited(NetworkIpField::SubnetMask, kt3::Ipv4{255, 0, 0, 0});
  model.ipEdited(NetworkIpField::DefaultGateway, kt3::Ipv4{127, 0, 0, 1});
  model.igmpClicked(!model.form().igmp);
  // Taken after the click, so form.igmp holds the toggled value the receiver must now carry.
  const NetworkForm form = model.form();
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::NetworkState network = sim->State(id).network;
  EXPECT_EQ(network.subnetMask, (kt3::Ipv4{255, 0, 0, 0}));
  EXPECT_EQ(network.defaultGateway, (kt3::Ipv4{127, 0, 0, 1}));
  // Bit 0x04 of networkFlags must match the IGMP choice.
  EXPECT_EQ((network.networkFlags & 0x04) != 0, form.igmp);
  // The status destination port comes through the Apply as 6516.
  EXPECT_EQ(network.statusDestinationPort, 6516);
}

TEST_F(SimRoundTrip, Satellite) {
  RFConfigModel model;
  ASSERT_TRUE(model.open(context()));
  model.setText(SatelliteField::Rf, "10850");
  model.commit(SatelliteField::Rf);
  model.polarizationClicked(true);
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::TuningState tuning = sim->State(id).tuning;
  EXPECT_EQ(tuning.lbandFrequency, 11000);  // 1100 MHz in 100 kHz units
  // Unedited fields keep their values: the symbol rate stays at 27500.
  EXPECT_EQ(tuning.symbolRateKsps, 27500);
}

TEST_F(SimRoundTrip, Traps) {
  TrapConfigModel model;
  ASSERT_TRUE(model.open(context()));
  // Opening must raise no message, since messages here mean a failed read.
  ASSERT_TRUE(ui.messages.empty());
  model.ipEdited(kt3::Ipv4{127, 0, 0, 9});
  model.textEdited(TrapText::Port, "162");
  model.textEdited(TrapText::Interval, "30");
  model.textEdited(TrapText::TsUncorrectablesThreshold, "1000");
  model.boxClicked(TrapBox::DataLock, true);
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::TrapState traps = sim->State(id).traps;
  EXPECT_EQ(traps.trapIp, (kt3::Ipv4{127, 0, 0, 9}));
  EXPECT_EQ(traps.trapPort, 162);
  EXPECT_EQ(traps.monitoringInterval, 30);
  EXPECT_EQ(traps.tsUncorrectablesThreshold, 1000u);
}

TEST_F(SimRoundTrip, Password) {
  // The same new password typed twice commits and closes the dialog.
  ASSERT_EQ(CommitPasswordChange("n3w", "n3w", *session, link(), ui), CommitOutcome::Close)
      << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::Password8 stored = sim->State(id).password;
  // The stored password is 8 bytes; only the first 3 are compared, as long as "n3w".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), 3), "n3w");
  EXPECT_EQ(session->password(), "n3w");
  // The handle signs with the new password: the receiver answers it.
  kt3::PidTable table;
  EXPECT_EQ(link().GetPidTable(table), kt3::kSuccess);
}

// The content editor builds a mapped table (and on a fixed-key receiver the
// keys of two PIDs); the receiver then holds exactly that.
class ContentRoundTrip : public SimRoundTrip, public ::testing::WithParamInterface<std::uint16_t> {
 protected:
  // GetParam is read in the constructor so kind is set before SetUp starts the receiver.
  ContentRoundTrip() { kind = GetParam(); }
};

TEST_P(ContentRoundTrip, PidsDestinationsMasksAndKeys) {
  PIDConfigModel model;
  testing::ScriptedKeyDialogs dialogs;
  ASSERT_TRUE(model.open(context())) << ::testing::PrintToString(ui.messageTexts());
  // Of the two kinds run, only 13 offers fixed keys.
  EXPECT_EQ(model.fixedKeys(), GetParam() == 13);
  // No type is chosen yet, and 0x100 is stored without bit 13 like the raw 0x1ff. After
  // chooseRaw(false), 300 is stored with bit 13; each choice holds until changed.
  model.setPidText("0x100");
  testing::Tell(ui, model.addPid());
  model.setPidText("300");
  model.chooseRaw(false);
  testing::Tell(ui, model.addPid());
  model.setPidText("0x1ff");
  model.chooseRaw(true);
  testing::Tell(ui, model.addPid());
  testing::Tell(ui, model.addDestination(kt3::Ipv4{127, 0, 0, 20}, "5000"));
  testing::Tell(ui, model.addDestination(kt3::Ipv4{239, 1, 1, 1}, "1234"));
  // PID rows by index: 0 is 0x100 (256) and 2 is 0x1ff (511).
  const ItemRef pid256{ContentTree::Pids, ItemKind::Pid, 0, -1};
  const ItemRef pid511{ContentTree::Pids, ItemKind::Pid, 2, -1};
  // Drops map in both directions: PID onto destination, and destination onto PID. PID 0 ends on
  // destinations 0 and 1 (mask 0xC000), PID 2 on destination 1 (0x4000), PID 1 on none (0).
  ASSERT_TRUE(model.drop(pid256, {ContentTree::Destinations, ItemKind::Destination, -1, 0}).mapped);
  ASSERT_TRUE(model.drop({ContentTree::Destinations, ItemKind::Destination, -1, 1}, pid256).mapped);
  ASSERT_TRUE(model.drop(pid511, {ContentTree::Destinations, ItemKind::Destination, -1, 1}).mapped);
  if (model.fixedKeys()) {
    // The key dialog works on the PID typed in the text box. For 0x1ff the first field is left
    // empty, so only one key is stored for it.
    model.setPidText("256");
    dialogs.keyEntries = {KeyFields{"0011223344556677", "8899AABBCCDDEEFF"}};
    model.keyButton(context(), dialogs);
    model.setPidText("0x1ff");
    dialogs.keyEntries = {KeyFields{"", "0102030405060708"}};
    model.keyButton(context(), dialogs);
  }
  ASSERT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messageTexts());
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());

  const kt3sim::ReceiverState state = sim->State(id);
  const kt3sim::PidTableState& pids = state.pidTable;
  EXPECT_EQ(pids.pidWords[0], 0x100);
  EXPECT_EQ(pids.pidWords[1], (1 << 13) | 300);
  EXPECT_EQ(pids.pidWords[2], 0x1ff);
  // Unused slots hold 0x1FFF.
  for (std::size_t i = 3; i < 32; ++i) EXPECT_EQ(pids.pidWords[i], 0x1FFF);
  EXPECT_EQ(pids.destinationMasks[0], 0xC000);
  EXPECT_EQ(pids.destinationMasks[1], 0);
  EXPECT_EQ(pids.destinationMasks[2], 0x4000);
  EXPECT_EQ(pids.destinations[0].ip, (kt3::Ipv4{127, 0, 0, 20}));
  EXPECT_EQ(pids.destinations[0].port, 5000);
  EXPECT_EQ(pids.destinations[1].ip, (kt3::Ipv4{239, 1, 1, 1}));
  EXPECT_EQ(pids.destinations[1].port, 1234);
  if (!model.fixedKeys()) return;
  // Decrypted by the receiver: the bytes typed, each PID's odd key with bit 13.
  std::vector<std::pair<std::uint16_t, std::array<std::uint8_t, 8>>> keys;
  // Entries whose low 13 bits are 0x1FFF are empty slots and are skipped.
  for (const kt3sim::FixedKeyEntry& entry : state.fixedKeys)
    if ((entry.pidWord & 0x1FFF) != 0x1FFF) keys.emplace_back(entry.pidWord, entry.key);
  using Key = std::array<std::uint8_t, 8>;
  const std::vector<std::pair<std::uint16_t, Key>> expected = {
      {0x2000 | 256, Key{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
      {256, Key{0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      {0x1ff, Key{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
  };
  EXPECT_EQ(keys, expected);
}

// Kinds 12 and 13: without and with fixed keys.
INSTANTIATE_TEST_SUITE_P(Kinds, ContentRoundTrip, ::testing::Values(std::uint16_t{12}, std::uint16_t{13}));
// The IP data editor on each of its three behaviours, with keys on a
// fixed-key kind: the receiver decrypts what the console encrypted.
class IpDataRoundTrip : public SimRoundTrip {
 protected:
  // Left empty so each test starts its own receiver kind with StartReceiver, with no status read
  // first.
  void SetUp() override {}
  void Add(const std::string& text) {
    model.setPidText(text);
    testing::Tell(ui, model.add());
  }
  // Lists the used PID words in table order, skipping slots whose low 13 bits are the empty PID.
  std::vector<std::uint16_t> Words() const {
    const auto& words = sim->State(id).pidTable.pidWords;
    std::vector<std::uint16_t> used;
    for (std::uint16_t word : words)
      if ((word & 0x1FFF) != kt3::kEmptyPid) used.push_back(word);
    return used;
  }

  IpDataModel model;
  testing::ScriptedKeyDialogs dialogs;
};

TEST_F(IpDataRoundTrip, KindFour) {
  StartReceiver(4);
  ASSERT_TRUE(model.open(context())) << ::testing::PrintToString(ui.messageTexts());
  // 0x66 is 102. Deleting row 1 removes 101; on kind 4 the default type sets bit 13 on both words
  // left.
  for (const char* pid : {"100", "101", "0x66"}) Add(pid);
  testing::Tell(ui, model.deleteSelected({1}));
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x2000 | 100, 0x2000 | 102}));
  // Reopening reads the table back from the receiver, which now holds two rows.
  ASSERT_TRUE(model.open(context()));
  EXPECT_EQ(model.rows().size(), 2u);
}

TEST_F(IpDataRoundTrip, KindSix) {
  StartReceiver(6);
  ASSERT_TRUE(model.open(context())) << ::testing::PrintToString(ui.messageTexts());
  // Raw 100 is stored as 100, and non-raw 200 as 0x2000 | 200.
  model.chooseRaw(true);
  Add("100");
  model.chooseRaw(false);
  Add("200");
  // The destination set after the right-click lands in pidDestinations[0] for row 0, and the
  // reread label shows it.
  model.rightClick(0, ListSpot::Label);
  model.setClickedDestination({{127, 0, 0, 9}, 5000});
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{100, 0x2000 | 200}));
  EXPECT_EQ(sim->State(id).pidTable.pidDestinations[0].port, 5000);
  ASSERT_TRUE(model.open(context()));
  EXPECT_EQ(model.rows()[0].label, "100 (0x64) RAW 127.0.0.9:5000");
}

TEST_F(IpDataRoundTrip, FixedKeysOnAMasksKind) {
  StartReceiver(13);
  ASSERT_TRUE(model.open(context())) << ::testing::PrintToString(ui.messageTexts());
  Add("300");
  // The text is set again so the key dialog targets PID 300.
  model.setPidText("300");
  dialogs.keyEntries = {KeyFields{"0011223344556677", "8899AABBCCDDEEFF"}};
  model.keyButton(context(), dialogs);
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x2000 | 300}));
  const auto& keys = sim->State(id).fixedKeys;
  // The first field is stored under the PID with bit 13 and the second under the bare PID; slot 2
  // is empty.
  EXPECT_EQ(keys[0].pidWord, 0x2000 | 300);
  EXPECT_EQ(keys[0].key, (std::array<std::uint8_t, 8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(keys[1].pidWord, 300);
  EXPECT_EQ(keys[1].key, (std::array<std::uint8_t, 8>{0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(keys[2].pidWord, kt3::kEmptyPid);
}

TEST_F(SimRoundTrip, Pat) {
  // The receiver is seeded with a three-program PAT before the editor reads it.
  sim->Modify(id, [](kt3sim::ReceiverState& rx) {
    rx.pat.programNumbers = {1, 2, 3};
    rx.pat.pmtPids = {101, 102, 103};
  });
  PATCfgModel model;
  ASSERT_TRUE(model.open(context()));
  ASSERT_EQ(model.rows().size(), 3u);
  // Removing row 1 frees slot 1, and the added program 0x40 with PMT 0x41 fills it, while slot 2
  // keeps program 3 and slot 3 stays 0.
  ASSERT_FALSE(model.remove({1}, {}));
  ASSERT_FALSE(model.add("0x40", "0x41"));
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::PatState pat = sim->State(id).pat;
  EXPECT_EQ(pat.programNumbers[0], 1);
  EXPECT_EQ(pat.programNumbers[1], 0x40);
  EXPECT_EQ(pat.pmtPids[1], 0x41);
  EXPECT_EQ(pat.programNumbers[2], 3);
  EXPECT_EQ(pat.pmtPids[2], 103);
  EXPECT_EQ(pat.programNumbers[3], 0);
}

TEST_F(SimRoundTrip, Cam) {
  // Seeds one CAM program with info 3, which the editor shows as Found, and a watchdog of 20.
  sim->Modify(id, [](kt3sim::ReceiverState& rx) {
    rx.cam.programs[0] = 10;
    rx.cam.programInfo[0] = 3;
    rx.cam.watchdog = 20;
  });
  CamConfigModel model;
  ASSERT_TRUE(model.open(context()));
  EXPECT_EQ(model.watchdogText(), "20");
  ASSERT_EQ(model.lines().size(), 1u);
  EXPECT_EQ(model.lines()[0].state, CamState::Found);
  // The watchdog is sent at once with its own message, apart from Apply.
  model.applyWatchdog(context(), "45");
  EXPECT_EQ(ui.messages.back().text, "CAM watchdog timer sent successfuly");
  EXPECT_EQ(sim->State(id).cam.watchdog, 45);
  ASSERT_FALSE(model.add("0x1F"));
  // The receiver confirms the list through its next status report.
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::CamState cam = sim->State(id).cam;
  EXPECT_EQ(cam.programs[0], 10);
  // 0x1F is added after the seeded program, as 31 in slot 1.
  EXPECT_EQ(cam.programs[1], 31);
  EXPECT_EQ(cam.programs[2], 0);
}

TEST_F(SimRoundTrip, VideoWizard) {
  // Slot 0 of the PAT is taken by program 5, so the wizard's program 7 goes to slot 1.
  sim->Modify(id, [](kt3sim::ReceiverState& rx) { rx.pat.programNumbers[0] = 5; });
  VIDConfigModel model;
  ASSERT_TRUE(model.open(context()));
  ASSERT_TRUE(model.scrambledShown());
  model.textEdited(VideoText::Program, "7");
  model.scrambledClicked(true);
  model.textEdited(VideoText::PmtPid, "0x100");
  model.textEdited(VideoText::VideoPid, "257");
  model.textEdited(VideoText::AudioPid, "258");
  model.ipEdited(kt3::Ipv4{127, 0, 0, 50});
  model.textEdited(VideoText::Port, "5000");
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  EXPECT_EQ(ui.messages.back().text, "Updates to the PAT, CAM, and Content tables have been applied.");
  const kt3sim::ReceiverState rx = sim->State(id);
  EXPECT_EQ(rx.pat.programNumbers[1], 7);
  EXPECT_EQ(rx.pat.pmtPids[1], 0x100);
  EXPECT_EQ(rx.cam.programs[0], 7);
  EXPECT_EQ(rx.pidTable.destinations[0].port, 5000);
  // All three PIDs map to destination 0 only, which gives mask 0x8000.
  const std::uint16_t wanted[] = {0x100, 257, 258};  // type RAW: no type bits
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rx.pidTable.pidWords[i], wanted[i]);
    EXPECT_EQ(rx.pidTable.destinationMasks[i], 0x8000);
  }
}

class SimRoundTripSigma : public SimRoundTrip {
 protected:
  // Kind 15 for the IP remap editor.
  SimRoundTripSigma() { kind = 15; }
};

TEST_F(SimRoundTripSigma, IpRemap) {
  IPRemapModel model;
  ASSERT_TRUE(model.open(context())) << ::testing::PrintToString(ui.messageTexts());
  RemapFields rule;
  rule.originalIp = kt3::Ipv4{239, 1, 2, 3};
  rule.newIp = kt3::Ipv4{127, 0, 0, 77};
  rule.mask = kt3::Ipv4{255, 255, 255, 0};
  rule.ttl = "12";
  // Action 1 reads back as "Normal" in column 4, and the TTL text "12" is stored as 12.
  rule.action = 1;
  ASSERT_FALSE(model.add(rule));
  model.setEnabled(true);
  ASSERT_TRUE(model.apply(context())) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::IpRemapState remap = sim->State(id).ipRemap;
  EXPECT_EQ(remap.enabled, 1);
  EXPECT_EQ(remap.rules[0].originalIp, (kt3::Ipv4{239, 1, 2, 3}));
  EXPECT_EQ(remap.rules[0].newIp, (kt3::Ipv4{127, 0, 0, 77}));
  EXPECT_EQ(remap.rules[0].mask, (kt3::Ipv4{255, 255, 255, 0}));
  EXPECT_EQ(remap.rules[0].ttl, 12);
  EXPECT_EQ(remap.rules[0].action, 1);
  // Reading it back shows the same row.
  ASSERT_TRUE(model.open(context()));
  ASSERT_EQ(model.rows().size(), 1u);
  EXPECT_EQ(model.rows()[0][4], "Normal");
}

}  // namespace
}  // namespace kt3editors
