// SPDX-License-Identifier: Apache-2.0
// The device list's rows: what the site watch hears joined with the receivers
// remembered between runs and those asked by address; and the watch itself,
// fed with reports from the simulator's own encoder.
#include "kt3console/device_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "kt3console/site_watch.h"
#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3sim/simulator.h"

namespace kt3console {
namespace {

using namespace std::chrono_literals;

// Simulator state whose MAC ends in `host`, the same MAC Info builds, so one host byte names the
// same receiver in both.
kt3sim::ReceiverState SimReceiver(unsigned kind, std::uint8_t host) {
  kt3sim::ReceiverState s;
  s.kind = static_cast<std::uint16_t>(kind);
  s.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, host};
  return s;
}

// Discovery record for a receiver at 127.0.0.host with that MAC, on status port 6516.
kt3::DeviceInfo Info(unsigned kind, std::uint8_t host) {
  kt3::DeviceInfo info;
  info.ip = {127, 0, 0, host};
  info.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, host};
  info.statusPort = 6516;
  info.kind = static_cast<std::uint16_t>(kind);
  return info;
}

// A SiteWatch bound to the library, with a fixed start time so each report is timed as an offset
// from it; `watch` is declared after `library` so it binds to a built object.
struct Site {
  testing::FakeLibrary library;
  SiteWatch watch{library};
  const SteadyTime start = std::chrono::steady_clock::now();

  // A report of `host` heard `at` after the start.
  void report(unsigned kind, std::uint8_t host, std::chrono::milliseconds at, std::uint16_t port = 8309) {
    // Real report bytes from the simulator's encoder go through the watch's parser. The sender's
    // address and port are passed separately, and that port becomes the receiver's statusPort
    // (8309 unless given).
    const auto bytes = kt3sim::EncodeStatusReport(SimReceiver(kind, host));
    // Arrival carries a steady time, which the silence checks compare against, and a wall-clock
    // time offset from the system clock's epoch.
    watch.hear(bytes, kt3::Ipv4{127, 0, 0, host}, port,
               Arrival{start + at, std::chrono::system_clock::time_point{} + at});
  }
};

// Returns null when no row has the address, so callers check with ASSERT_NE before dereferencing a
// row that may be absent.
const DeviceRow* RowOf(const std::vector<DeviceRow>& rows, std::uint8_t host) {
  for (const DeviceRow& row : rows)
    if (row.info.ip == kt3::Ipv4{127, 0, 0, host}) return &row;
  return nullptr;
}

// Silence is judged against each receiver's own pace. Host 2 reports at 0 to 4000 ms, once a
// second, and is silent at 10 000 ms. Host 3 reports at 0, 5000 and 10 000 ms and is not. Host 4
// (kind 6) is heard once, at 9000 ms.
TEST(SiteWatch, ListsWhatItHearsAndMarksTheSilentByTheirOwnPace) {
  Site site;
  // One reports every second, one every 5 s.
  for (int t = 0; t <= 4000; t += 1000) site.report(12, 2, std::chrono::milliseconds(t));
  for (int t = 0; t <= 10000; t += 5000) site.report(15, 3, std::chrono::milliseconds(t), 6516);
  site.report(6, 4, 9000ms);

  const auto at = [&](std::chrono::milliseconds t) { return site.watch.receivers(site.start + t); };
  auto heard = at(10'000ms);
  ASSERT_EQ(heard.size(), 3u);
  // Six seconds after its last report the 1 s receiver is silent; the 5 s
  // one is not, ten seconds after its start.
  const auto find = [&](std::uint8_t host) {
    for (const HeardReceiver& h : heard)
      if (h.info.ip[3] == host) return h;
    ADD_FAILURE() << "no receiver " << int(host);
    return HeardReceiver{};
  };
  EXPECT_TRUE(find(2).silent);
  EXPECT_FALSE(find(3).silent);
  EXPECT_EQ(find(3).info.statusPort, 6516);
  EXPECT_EQ(find(2).info.statusPort, 8309);
  EXPECT_EQ(find(2).info.kind, 12);

  // It comes back with its next report.
  site.report(12, 2, 10'100ms);
  heard = at(10'200ms);
  EXPECT_FALSE(find(2).silent);

  // The search lists those heard since it began, first heard first.
  const auto since = site.watch.heardSince(site.start + 8500ms);
  ASSERT_EQ(since.size(), 3u);
  EXPECT_EQ(since[0].ip[3], 2);
  EXPECT_EQ(since[1].ip[3], 3);
  EXPECT_EQ(since[2].ip[3], 4);
  // The last report arrived at 10 100 ms, so nothing is heard after 10 150 ms.
  EXPECT_EQ(site.watch.heardSince(site.start + 10'150ms).size(), 0u);
}

// Four rows from four sources: host 2 both heard and remembered, merged into one row that keeps
// the saved name; host 4 heard and in use; host 5 answered a direct request; host 9 remembered but
// not heard.
TEST(DeviceList, JoinsHeardRememberedAndAskedReceivers) {
  Site site;
  site.report(12, 2, 0ms);
  site.report(14, 4, 0ms);
  RememberedReceiver named;
  named.ip = {127, 0, 0, 2};
  named.mac = Info(12, 2).mac;
  named.kind = 12;
  named.name = "Uplink";
  RememberedReceiver away;  // used before, not heard now
  away.ip = {127, 0, 0, 9};
  away.mac = Info(7, 9).mac;
  away.kind = 7;
  DeviceList list({named, away});
  ReportFigures figures;
  figures.hasTuner = true;
  figures.dataLocked = true;
  figures.signalStrengthPercent = 71;
  kt3::DeviceInfo asked = Info(13, 5);
  // Records a receiver that answered a direct request, with the figures from its answer and the
  // time it was asked.
  list.asked(asked, figures, site.start);

  const kt3::DeviceInfo inUse = Info(14, 4);
  // The receiver in use is matched against the rows, so only host 4 gets inUse.
  const std::vector<DeviceRow> rows =
      list.rows(site.watch.receivers(site.start + 500ms), site.start + 500ms, &inUse);
  ASSERT_EQ(rows.size(), 4u);
  const DeviceRow* uplink = RowOf(rows, 2);
  ASSERT_NE(uplink, nullptr);
  EXPECT_EQ(uplink->name, "Uplink");
  EXPECT_TRUE(uplink->remembered);
  EXPECT_EQ(CellText(*uplink, DeviceColumn::State), "reporting");
  EXPECT_EQ(CellText(*uplink, DeviceColumn::Model), "KT3 Iota");
  EXPECT_EQ(CellText(*uplink, DeviceColumn::Mac), "02:A7:3C:00:00:02");
  // The status port is the one the report came from (8309), not the 6516 Info would give.
  EXPECT_EQ(CellText(*uplink, DeviceColumn::StatusPort), "8309");
  EXPECT_TRUE(RowOf(rows, 4)->inUse);
  EXPECT_FALSE(uplink->inUse);
  EXPECT_EQ(CellText(*RowOf(rows, 5), DeviceColumn::State), "answered request");
  EXPECT_EQ(CellText(*RowOf(rows, 5), DeviceColumn::Strength), "71");
  EXPECT_EQ(CellText(*RowOf(rows, 5), DeviceColumn::DataLock), "yes");
  const DeviceRow* gone = RowOf(rows, 9);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(CellText(*gone, DeviceColumn::State), "not heard");
  // A row never heard has no figures: an empty strength cell and no seconds-since number.
  EXPECT_EQ(CellText(*gone, DeviceColumn::Strength), "");
  EXPECT_FALSE(CellNumber(*gone, DeviceColumn::SecondsSince));
  EXPECT_EQ(*CellNumber(*uplink, DeviceColumn::StatusPort), 8309);
  // Addresses sort as numbers: 127.0.0.5 before 127.0.0.9 before 127.0.0.20.
  EXPECT_LT(*CellNumber(*RowOf(rows, 5), DeviceColumn::Ip), *CellNumber(*gone, DeviceColumn::Ip));
  DeviceRow far = *gone;
  far.info.ip = {127, 0, 0, 20};
  EXPECT_LT(*CellNumber(*gone, DeviceColumn::Ip), *CellNumber(far, DeviceColumn::Ip));

  // How "Manage" opens each: heard on its port, else by asking where the kind answers.
  EXPECT_EQ(DeviceList::WayFor(*uplink), OpenWay::StatusPort);
  EXPECT_EQ(DeviceList::WayFor(*RowOf(rows, 5)), OpenWay::Request);
  EXPECT_EQ(DeviceList::WayFor(*gone), OpenWay::Request);
}

// remember returns true only when the saved list changes. A receiver is matched by MAC, so a new
// address for a known MAC updates that entry instead of adding one.
TEST(DeviceList, RemembersEachReceiverOnceAndForgetsOnRequest) {
  DeviceList list;
  const kt3::DeviceInfo iota = Info(12, 2);
  EXPECT_TRUE(list.remember(iota));
  EXPECT_FALSE(list.remember(iota));  // nothing new: nothing to save
  kt3::DeviceInfo moved = iota;
  moved.ip = {127, 0, 0, 12};
  EXPECT_TRUE(list.remember(moved));  // the same MAC address at a new address
  ASSERT_EQ(list.remembered().size(), 1u);
  EXPECT_EQ(list.remembered()[0].ip, moved.ip);

  // Added by address before any report named it; its answer fills it in.
  kt3::DeviceInfo byAddress;
  byAddress.ip = {127, 0, 0, 7};
  // An entry with only an address is stored. Remembering Info(7, 7) at the same address fills in
  // its kind rather than adding a third entry.
  EXPECT_TRUE(list.remember(byAddress));
  EXPECT_TRUE(list.remember(Info(7, 7)));
  ASSERT_EQ(list.remembered().size(), 2u);
  EXPECT_EQ(list.remembered()[1].kind, 7);

  const std::vector<DeviceRow> rows = list.rows({}, std::chrono::steady_clock::now(), nullptr);
  ASSERT_EQ(rows.size(), 2u);
  // rename drops the tab and the newline and cuts the name to kMaxReceiverNameLength:
  // "Head\tend\n" becomes "Headend", 7 characters, followed by x's up to the limit.
  EXPECT_TRUE(list.rename(rows[0], std::string("Head\tend\n") + std::string(100, 'x')));
  EXPECT_EQ(list.remembered()[0].name, "Headend" + std::string(kMaxReceiverNameLength - 7, 'x'));
  // Forgetting an entry that is already gone returns false and changes nothing.
  EXPECT_TRUE(list.forget(rows[1]));
  EXPECT_FALSE(list.forget(rows[1]));
  EXPECT_EQ(list.remembered().size(), 1u);
}

// RememberedFromText rejects an address byte of 256, a five-byte MAC, a kind that is not a number,
// a kind of 70 000 (past the 16 bits a kind holds) and an all-empty entry. An empty MAC with kind
// "0" is accepted as an entry added by address.
TEST(DeviceList, RememberedEntriesFromTheSettingsAreChecked) {
  struct Case {
    const char* ip;
    const char* mac;
    const char* kind;
    bool taken;
  };
  const Case cases[] = {
      {"127.0.0.2", "02:A7:3C:00:00:02", "12", true},
      {"127.0.0.2", "", "0", true},  // added by address, never heard
      {"127.0.0.256", "02:A7:3C:00:00:02", "12", false},
      {"127.0.0.2", "02:A7:3C:00:00", "12", false},
      {"127.0.0.2", "02:A7:3C:00:00:02", "twelve", false},
      {"127.0.0.2", "02:A7:3C:00:00:02", "70000", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RememberedFromText(c.ip, c.mac, c.kind, "name").has_value(), c.taken)
        << c.ip << " " << c.mac << " " << c.kind;
  }
}

// An answering address becomes an Asked row with the kind, MAC and figures from the answer; it is
// remembered, and the receiver is closed again. A silent address is still kept as a NotHeard row,
// and one "Add by Address" message explains why it is not reporting.
TEST(AddByAddress, ListsAnAnsweringReceiverWithItsReportAndTellsWhyAnotherIsNot) {
  testing::FakeLibrary library;
  library.answerRequests = {Info(13, 5)};
  testing::ScriptedUi ui;
  DeviceList list;
  EXPECT_TRUE(AddByAddress(list, library, ui, kt3::Ipv4{127, 0, 0, 5}));
  EXPECT_FALSE(library.isOpen());  // asked, then let go
  EXPECT_TRUE(ui.messages.empty());
  auto rows = list.rows({}, std::chrono::steady_clock::now(), nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, RowState::Asked);
  EXPECT_EQ(rows[0].info.kind, 13);
  EXPECT_EQ(rows[0].info.mac, Info(13, 5).mac);
  EXPECT_TRUE(rows[0].figures.has_value());
  EXPECT_TRUE(rows[0].remembered);

  EXPECT_FALSE(AddByAddress(list, library, ui, kt3::Ipv4{127, 0, 0, 8}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "Add by Address");
  EXPECT_NE(ui.messages[0].text.find("their status reports reach this host"), std::string::npos);
  rows = list.rows({}, std::chrono::steady_clock::now(), nullptr);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].state, RowState::NotHeard);
}

}  // namespace
}  // namespace kt3console
