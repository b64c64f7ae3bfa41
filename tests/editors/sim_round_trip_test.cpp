// Each editor once through the real library and a simulated receiver at the
// protocol's timings: open, change, Apply, and the receiver holds the change.
#include <gtest/gtest.h>

#include "kt3console/library.h"
#include "kt3console/session.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/NetworkConfigModel.h"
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
  void SetUp() override {
    kt3sim::SimulatorConfig config;
    const kt3::CipherSettings cipher = kt3test::TestCipher();
    config.cipher = kt3sim::CipherConfig{cipher.key, cipher.increment};
    sim = std::make_unique<kt3sim::Simulator>(config);
    kt3sim::ReceiverConfig rx;
    rx.kind = 12;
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
    info.kind = 12;
    session->devices.count = 1;
    session->devices.devices[0] = info;
    session->selected = 0;
    session->kind = kt3::kKindIota;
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

}  // namespace
}  // namespace kt3editors
