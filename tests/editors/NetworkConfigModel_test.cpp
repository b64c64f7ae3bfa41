// SPDX-License-Identifier: Apache-2.0
// The network editor: every check of Apply in order, the port list and its
// remembered entry, the "Caution" question and the unsaved rules.
#include "kt3editors/NetworkConfigModel.h"

#include "editor_fixture.h"

namespace kt3editors {
namespace {

using testing::EditorFixture;
using Ip = kt3::Ipv4;

NetworkForm Form(Ip receiver, Ip mask, Ip gateway, Ip status = {239, 1, 1, 1}) {
  NetworkForm f;
  f.receiverIp = receiver;
  f.subnetMask = mask;
  f.defaultGateway = gateway;
  f.statusDestinationIp = status;
  return f;
}

// The operator enters `form`, field by field.
void Enter(NetworkConfigModel& model, const NetworkForm& form) {
  model.ipEdited(NetworkIpField::ReceiverIp, form.receiverIp);
  model.ipEdited(NetworkIpField::SubnetMask, form.subnetMask);
  model.ipEdited(NetworkIpField::DefaultGateway, form.defaultGateway);
  model.ipEdited(NetworkIpField::StatusDestinationIp, form.statusDestinationIp);
  model.portChosen(form.portIndex);
  if (form.igmp != model.form().igmp) model.igmpClicked(form.igmp);
}

TEST(NetworkChecks, EachRuleInOrder) {
  struct Case {
    NetworkForm form;
    const char* text;  // nullptr: passes
    const char* title;
    bool caution;
  };
  const Ip mask24{255, 255, 255, 0};
  const Case cases[] = {
      {Form({0, 1, 2, 3}, mask24, {0, 1, 2, 1}),
       "The first byte of the IP address of the receiver cannot be 0.\n", "Invalid Receiver IP ", false},
      {Form({224, 0, 0, 1}, mask24, {224, 0, 0, 2}),
       "The first byte of the IP address of the receiver cannot be 224.\n", "Invalid Receiver IP ", false},
      {Form({223, 1, 1, 1}, mask24, {223, 1, 1, 2}), nullptr, nullptr, false},
      {Form({10, 0, 0, 5}, {255, 0, 255, 0}, {10, 0, 0, 1}), "Invalid Subnet Mask!", "Invalid Subnet Mask",
       false},
      {Form({10, 0, 0, 5}, {0, 0, 0, 0}, {10, 0, 0, 1}), "Invalid Subnet Mask!", "Invalid Subnet Mask",
       false},
      {Form({10, 0, 0, 5}, mask24, {0, 0, 0, 1}),
       "The first byte of the IP address of the default gateway cannot be 0.\n", "Invalid Gateway IP ",
       false},
      {Form({10, 0, 0, 5}, mask24, {10, 0, 0, 1}, {0, 1, 1, 1}),
       "The first byte of the IP address of the status destination cannot be 0.\n", "Invalid Status IP ",
       false},
      {Form({10, 0, 0, 5}, mask24, {10, 0, 0, 1}, {255, 255, 255, 255}), nullptr, nullptr, false},
      {Form({10, 0, 0, 5}, mask24, {10, 0, 1, 1}), "Receiver and Default Gateway must be on same subnet",
       "Error", false},
      // A full mask is accepted, and then every address is a broadcast address.
      {Form({10, 0, 0, 5}, {255, 255, 255, 255}, {10, 0, 0, 5}),
       "Receiver IP is a broadcast IP on the subnet!", "Error", false},
      {Form({10, 0, 0, 5}, mask24, {10, 0, 0, 255}), "Default Gateway IP is a broadcast IP on the subnet!",
       "Error", false},
      // The library refuses a receiver address whose host part is all zeros.
      {Form({192, 168, 1, 0}, mask24, {192, 168, 1, 1}),
       "The receiver IP address cannot be used with this subnet mask: its host part must be neither all "
       "zeros "
       "nor all ones.",
       "Invalid Receiver IP ", false},
      {Form({192, 168, 0, 255}, {255, 255, 254, 0}, {192, 168, 0, 1}), nullptr, nullptr, true},
      {Form({192, 168, 1, 0}, {255, 255, 0, 0}, {192, 168, 0, 1}), nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    NetworkConfigModel model;
    const auto checked = model.check(c.form);
    if (c.text == nullptr) {
      EXPECT_FALSE(checked.refusal) << checked.refusal->text;
    } else {
      ASSERT_TRUE(checked.refusal) << c.text;
      EXPECT_EQ(checked.refusal->text, c.text);
      EXPECT_EQ(checked.refusal->title, c.title);
      EXPECT_EQ(checked.refusal->icon, MessageIcon::Error);
    }
    EXPECT_EQ(checked.caution.has_value(), c.caution) << c.text;
  }
}

TEST(NetworkChecks, ChosenPortIsRememberedOnceTheRecordIsBuilt) {
  NetworkConfigModel model;
  NetworkForm form = Form({10, 0, 0, 5}, {255, 255, 255, 0}, {10, 0, 1, 1});
  form.portIndex = 3;
  // Refused at the subnet check, after the record was built: remembered.
  EXPECT_TRUE(model.check(form).refusal);
  EXPECT_EQ(model.rememberedPort(), 3u);
  // Refused before it: not remembered.
  form.portIndex = 5;
  form.receiverIp = Ip{0, 0, 0, 1};
  EXPECT_TRUE(model.check(form).refusal);
  EXPECT_EQ(model.rememberedPort(), 3u);
  EXPECT_EQ(StatusPortText(0), "0x1974");
  EXPECT_EQ(StatusPortText(9), "0x4675");
}

class NetworkEditor : public EditorFixture {};

TEST_F(NetworkEditor, OpensWithDefaultsWithoutAReport) {
  NetworkConfigModel model;
  ASSERT_TRUE(model.open(context()));
  const NetworkForm form = model.form();
  EXPECT_EQ(form, Form({10, 10, 10, 10}, {255, 255, 255, 0}, {10, 10, 10, 1}, {255, 255, 255, 255}));
  EXPECT_TRUE(form.igmp);
  EXPECT_EQ(form.portIndex, 0u);
}

// The list opens at the port the receiver reports to now, so an Apply that
// changes something else keeps its reports where the console listens.
TEST_F(NetworkEditor, PortListOpensAtThePortTheReceiverReportsTo) {
  struct Case {
    bool report;
    std::uint16_t reported;
    std::uint16_t foundOn;
    std::size_t index;
  };
  const Case cases[] = {
      {true, 0x2475, 0x2075, 5},  // the latest report wins
      {false, 0, 0x2075, 1},      // before any report: the port it was found on
      {true, 0x1975, 0x4675, 9},  // a reported port outside the ten: found on
      {false, 0, 0, 0},           // neither known: the first entry
  };
  for (const Case& c : cases) {
    session.hasReport = c.report;
    session.status.statusDestinationPort = c.reported;
    session.devices.devices[0].statusPort = c.foundOn;
    session.selected = 0;
    NetworkConfigModel model;
    model.open(context());
    NetworkForm form = model.form();
    EXPECT_EQ(form.portIndex, c.index) << c.reported << " " << c.foundOn;
    // The record follows the chosen port: the library listens where the
    // receiver will report.
    form = Form({10, 0, 0, 5}, {255, 255, 255, 0}, {10, 0, 0, 1});
    form.portIndex = c.index;
    const auto checked = model.check(form);
    ASSERT_FALSE(checked.refusal);
    EXPECT_EQ(checked.settings.statusDestinationPort, kStatusPortList[c.index]);
    EXPECT_EQ(checked.settings.listenPort, kStatusPortList[c.index]);
  }
}

TEST_F(NetworkEditor, UnsavedRules) {
  session.hasReport = true;
  session.status.receiverIp = {10, 0, 0, 5};
  session.status.statusDestinationPort = 0x2075;
  NetworkConfigModel model;
  model.open(context());
  model.ipEdited(NetworkIpField::ReceiverIp, Ip{10, 0, 0, 5});
  model.portChosen(1);
  EXPECT_FALSE(model.unsaved());
  model.igmpClicked(false);
  model.igmpClicked(true);
  EXPECT_TRUE(model.unsaved());
  model.open(context());
  model.ipEdited(NetworkIpField::ReceiverIp, std::nullopt);
  EXPECT_TRUE(model.unsaved());
}

TEST_F(NetworkEditor, CautionNoSendsNothingAndFailureKeepsTheEditorOpen) {
  NetworkConfigModel model;
  model.open(context());
  const NetworkForm caution = Form({192, 168, 0, 255}, {255, 255, 254, 0}, {192, 168, 0, 1});
  Enter(model, caution);
  ui.answers = {Answer::No};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.at(0).title, "Caution");
  EXPECT_EQ(ui.messages.at(0).buttons, MessageButtons::YesNo);
  EXPECT_EQ(library.count("SetNetworkSettings"), 0);

  library.script["SetNetworkSettings"] = {-1};
  ui.answers = {Answer::Yes};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.back().title, "Error");
  EXPECT_EQ(ui.messages.back().text.rfind("There has been no confirmation from the receiver", 0), 0u);
  EXPECT_EQ(ui.dialogsWhileBusy, 0);
}

TEST_F(NetworkEditor, SuccessSendsTheRecordAndMovesTheDeviceLine) {
  // The library follows the receiver to the chosen port.
  Open(6);
  session.devices.devices[0].statusPort = 0x2175;
  session.selected = 0;
  NetworkConfigModel model;
  model.open(context());
  NetworkForm form = Form({10, 0, 0, 5}, {255, 255, 255, 0}, {10, 0, 0, 1});
  form.portIndex = 2;
  form.igmp = false;
  Enter(model, form);
  EXPECT_TRUE(model.apply(context()));
  const kt3::NetworkSettings& sent = library.tables.network;
  EXPECT_EQ(sent.receiverIp, (Ip{10, 0, 0, 5}));
  EXPECT_EQ(sent.statusDestinationPort, 0x2175);
  EXPECT_EQ(sent.listenPort, 0x2175);
  EXPECT_EQ(sent.igmpFilter, 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Network Configuration applied");
  EXPECT_EQ(ui.messages[0].title, "Network Configuration");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Information);
  kt3console::RefreshSelectedDevice(session);
  EXPECT_EQ(session.selectedDeviceText, "KT3 Delta -> IP: 10.0.0.5  MAC: 02:A7:3C:00:01:02");
  // The port it reports to now is where the list opens next.
  EXPECT_EQ(session.status.statusDestinationPort, 0x2175);
  model.open(context());
  EXPECT_EQ(model.form().portIndex, 2u);
}

}  // namespace
}  // namespace kt3editors
