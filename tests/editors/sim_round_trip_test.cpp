// Each editor once through the real library and a simulated receiver at the
// protocol's timings: open, change, Apply, and the receiver holds the change.
#include <gtest/gtest.h>

#include "key_dialogs_script.h"
#include "kt3console/library.h"
#include "kt3console/session.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/NetworkConfigModel.h"
#include "kt3editors/PIDConfigModel.h"
#include "kt3editors/PasswordChangeModel.h"
#include "kt3editors/RFConfigModel.h"
#include "kt3editors/TrapConfigModel.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"

namespace kt3editors {
namespace {

using kt3console::testing::ScriptedUi;

constexpr const char* kPassword = "s3cret";

class SimRoundTrip : public ::testing::Test {
 protected:
  virtual std::uint16_t Kind() const { return 12; }
  void SetUp() override {
    kt3sim::SimulatorConfig config;
    const kt3::CipherSettings cipher = kt3test::TestCipher();
    config.cipher = kt3sim::CipherConfig{cipher.key, cipher.increment};
    sim = std::make_unique<kt3sim::Simulator>(config);
    kt3sim::ReceiverConfig rx;
    rx.kind = Kind();
    rx.ip = {127, 0, 0, 2};
    rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x02};
    rx.password = kPassword;
    rx.statusIntervalMs = 300;
    id = sim->AddReceiver(rx);
    sim->Start();

    library = kt3console::MakeFlatLibrary(kt3test::DefaultSettings());
    session = std::make_unique<kt3console::ConsoleSession>(*library);
    kt3::DeviceInfo info;
    info.ip = rx.ip;
    info.mac = rx.mac;
    info.statusPort = 6516;
    info.kind = Kind();
    session->devices.count = 1;
    session->devices.devices[0] = info;
    session->selected = 0;
    session->kind = static_cast<kt3::DeviceKind>(Kind());
    kt3::ResultCode error = 0;
    session->adopt(library->OpenReceiver(info, 2000, error));
    ASSERT_NE(session->link(), nullptr);
    session->setPassword(kPassword);
    session->link()->SetPassword(kPassword);
    ASSERT_EQ(session->link()->GetStatus(session->status), kt3::kSuccess);
    session->hasReport = true;
  }
  kt3console::ReceiverLink& link() { return *session->link(); }

  std::unique_ptr<kt3sim::Simulator> sim;
  kt3sim::ReceiverId id = 0;
  std::unique_ptr<kt3console::ReceiverLibrary> library;
  std::unique_ptr<kt3console::ConsoleSession> session;
  ScriptedUi ui;
};

TEST_F(SimRoundTrip, Network) {
  NetworkConfigModel model;
  NetworkForm form = model.open(*session);
  form.subnetMask = kt3::Ipv4{255, 0, 0, 0};
  form.defaultGateway = kt3::Ipv4{127, 0, 0, 1};
  form.igmp = !form.igmp;
  model.igmpClicked();
  ASSERT_TRUE(model.apply(form, *session, link(), ui)) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::NetworkState network = sim->State(id).network;
  EXPECT_EQ(network.subnetMask, (kt3::Ipv4{255, 0, 0, 0}));
  EXPECT_EQ(network.defaultGateway, (kt3::Ipv4{127, 0, 0, 1}));
  EXPECT_EQ((network.networkFlags & 0x04) != 0, form.igmp);
  EXPECT_EQ(network.statusDestinationPort, 6516);
}

TEST_F(SimRoundTrip, Satellite) {
  RFConfigModel model;
  model.open(*session, 12);
  model.setText(SatelliteField::Rf, "10850");
  model.commit(SatelliteField::Rf);
  model.polarizationClicked(true);
  ASSERT_TRUE(model.apply(link(), ui)) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::TuningState tuning = sim->State(id).tuning;
  EXPECT_EQ(tuning.lbandFrequency, 11000);  // 1100 MHz in 100 kHz units
  EXPECT_EQ(tuning.symbolRateKsps, 27500);
}

TEST_F(SimRoundTrip, Traps) {
  TrapConfigModel model;
  TrapForm form = model.open(link(), ui);
  ASSERT_TRUE(ui.messages.empty());
  form.ip = kt3::Ipv4{127, 0, 0, 9};
  form.port = "162";
  form.interval = "30";
  form.tsUncorrectablesThreshold = "1000";
  form.dataLock = true;
  model.edited();
  ASSERT_TRUE(model.apply(form, link(), ui)) << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::TrapState traps = sim->State(id).traps;
  EXPECT_EQ(traps.trapIp, (kt3::Ipv4{127, 0, 0, 9}));
  EXPECT_EQ(traps.trapPort, 162);
  EXPECT_EQ(traps.monitoringInterval, 30);
  EXPECT_EQ(traps.tsUncorrectablesThreshold, 1000u);
}

TEST_F(SimRoundTrip, Password) {
  ASSERT_EQ(CommitPasswordChange("n3w", "n3w", *session, link(), ui), CommitOutcome::Close)
      << ::testing::PrintToString(ui.messageTexts());
  const kt3sim::Password8 stored = sim->State(id).password;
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
  std::uint16_t Kind() const override { return GetParam(); }
};

TEST_P(ContentRoundTrip, PidsDestinationsMasksAndKeys) {
  KeyEntryState keyEntry;
  PIDConfigModel model{keyEntry};
  testing::ScriptedKeyDialogs dialogs;
  ASSERT_TRUE(model.open(*session, link(), ui)) << ::testing::PrintToString(ui.messageTexts());
  EXPECT_EQ(model.fixedKeys(), GetParam() == 13);
  model.setPidText("0x100");
  model.addPid(ui);
  model.setPidText("300");
  model.chooseRaw(false);
  model.addPid(ui);
  model.setPidText("0x1ff");
  model.chooseRaw(true);
  model.addPid(ui);
  model.addDestination(kt3::Ipv4{127, 0, 0, 20}, "5000", ui);
  model.addDestination(kt3::Ipv4{239, 1, 1, 1}, "1234", ui);
  const ItemRef pid256{ContentTree::Pids, ItemKind::Pid, 0, -1};
  const ItemRef pid511{ContentTree::Pids, ItemKind::Pid, 2, -1};
  ASSERT_TRUE(model.drop(pid256, {ContentTree::Destinations, ItemKind::Destination, -1, 0}, ui));
  ASSERT_TRUE(model.drop({ContentTree::Destinations, ItemKind::Destination, -1, 1}, pid256, ui));
  ASSERT_TRUE(model.drop(pid511, {ContentTree::Destinations, ItemKind::Destination, -1, 1}, ui));
  if (model.fixedKeys()) {
    model.setPidText("256");
    dialogs.keyEntries = {KeyFields{"0011223344556677", "8899AABBCCDDEEFF"}};
    model.keyButton(dialogs, ui);
    model.setPidText("0x1ff");
    dialogs.keyEntries = {KeyFields{"", "0102030405060708"}};
    model.keyButton(dialogs, ui);
  }
  ASSERT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messageTexts());
  ASSERT_TRUE(model.apply(*session, link(), ui)) << ::testing::PrintToString(ui.messageTexts());

  const kt3sim::ReceiverState state = sim->State(id);
  const kt3sim::PidTableState& pids = state.pidTable;
  EXPECT_EQ(pids.pidWords[0], 0x100);
  EXPECT_EQ(pids.pidWords[1], (1 << 13) | 300);
  EXPECT_EQ(pids.pidWords[2], 0x1ff);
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

INSTANTIATE_TEST_SUITE_P(Kinds, ContentRoundTrip, ::testing::Values(std::uint16_t{12}, std::uint16_t{13}));

}  // namespace
}  // namespace kt3editors
