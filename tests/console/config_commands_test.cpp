// SPDX-License-Identifier: Apache-2.0
// The File-menu commands against a receiver that keeps what it is sent: the
// reads and writes in their order, what the operator is asked and told, and
// that a failed save leaves no file.
#include "kt3console/config_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "kt3console/table_descriptors.h"
#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"
#include "test_receivers.h"

namespace kt3console {
namespace {

using kt3::ResultCode;

// A loopback report for the console's receiver; the status destination port 6516 and listen port
// 8309 differ, so a loaded file's network change can be told from what the session started with.
kt3::ReceiverStatus Report() {
  kt3::ReceiverStatus s;
  s.receiverIp = {127, 0, 0, 2};
  s.subnetMask = {255, 0, 0, 0};
  s.defaultGateway = {127, 0, 0, 1};
  s.statusDestinationIp = {127, 0, 0, 1};
  s.statusDestinationPort = 6516;
  s.listenPort = 8309;
  s.lbandFrequency = 1100;
  s.symbolRate = 20;
  s.mac = {0x02, 0xA7, 0x3C, 0x00, 0x01, 2};
  return s;
}

// Wires one receiver of the given kind into a session over the fake library: the fake's PID table
// has the kind's empty layout, the link carries the library's password and the session already has
// a report, as it does once a device is chosen.
struct Console {
  explicit Console(unsigned kind) : session(library) {
    library.tables.pidTable = EmptyPidTable(kind);
    ResultCode error = 0;
    session.devices.count = 1;
    session.devices.devices[0] = testing::Receiver(static_cast<std::uint16_t>(kind));
    session.devices.devices[0].statusPort = 9333;
    session.selected = 0;
    session.adopt(library.OpenReceiver(session.devices.devices[0], 2000, error));
    session.link()->SetPassword(library.receiverPassword);
    session.kind = static_cast<kt3::DeviceKind>(kind);
    session.status = Report();
    session.hasReport = true;
    // Setup itself calls the library, so the count here marks where the command under test begins.
    start = library.calls().size();
  }
  // The library calls since the console was set up.
  std::vector<std::string> calls() const {
    const std::vector<std::string> all = library.calls();
    // Copies only the calls made after start; a command that makes none gives an empty list.
    return {all.begin() + static_cast<std::ptrdiff_t>(start), all.end()};
  }
  // The names come from case tables, so they are checked as the test runs.
  void fail(const std::string& call, ResultCode code) {
    // Appends the result code to the list the fake keeps for that call name.
    library.script[testing::CallName::Checked(call)].push_back(code);
  }

  testing::FakeLibrary library;
  ConsoleSession session;
  testing::ScriptedUi ui;
  std::size_t start = 0;
};

std::string TempPath(const std::string& name) { return ::testing::TempDir() + name; }

// For kind 12 the save reads the PID table, PAT, CAM watchdog and CAM programs in that order
// before writing; values placed in the fake's tables must appear in the written XML, and success
// shows no message.
TEST(ConfigSaveCommand, ReadsInOrderAndWritesTheWholeFile) {
  Console c(12);
  std::get<kt3::PidTableMasks>(c.library.tables.pidTable).pids[0] = 42;
  c.library.tables.pat.programNumbers[0] = 3;
  c.library.tables.camWatchdog = 9;
  const std::string path = TempPath("kt3_save_command.xml");
  c.ui.saveFiles.push_back(path);
  RunSaveConfiguration(c.session, c.ui);
  EXPECT_EQ(c.calls(),
            (std::vector<std::string>{"GetPidTable", "GetPat", "GetCamWatchdog", "GetCamPrograms"}));
  EXPECT_TRUE(c.ui.messages.empty());
  const std::optional<std::string> text = ReadConfigFile(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"(<PID Number="42")"), std::string::npos);
  EXPECT_NE(text->find(R"(<CAM WatchdogTimeout="9"/>)"), std::string::npos);
  std::remove(path.c_str());
}

// Each case writes "previous" to the target first, so the last check shows that a failed save
// leaves the old file whole rather than empty or half written.
TEST(ConfigSaveCommand, AFailedReadOrNoReportLeavesNoFile) {
  struct Case {
    const char* what;
    unsigned kind;
    const char* failing;
    bool noReport;
    std::string message;
  } cases[] = {
      {"PID table", 15, "GetPidTable", false,
       "Could not save the configuration: GetPidTable failed (0x1005)."},
      {"remap table", 15, "GetIpRemapTable", false,
       "Could not save the configuration: GetIpRemapTable failed (0x1065)."},
      {"CAM programs", 7, "GetCamPrograms", false,
       "Could not save the configuration: GetCamPrograms failed (0x1015)."},
      {"no report yet", 11, "", true,
       "Could not save the configuration: no status report from the receiver yet."},
  };
  for (const Case& k : cases) {
    Console c(k.kind);
    // Only names in this map are scripted; the no-report case's empty name is not in it, so
    // count("") is 0 and every call succeeds there.
    const std::map<std::string, ResultCode> codes = {
        {"GetPidTable", 0x1005}, {"GetIpRemapTable", 0x1065}, {"GetCamPrograms", 0x1015}};
    if (codes.count(k.failing)) c.fail(k.failing, codes.at(k.failing));
    if (k.noReport) c.session.hasReport = false;
    const std::string path = TempPath("kt3_save_failed.xml");
    ASSERT_TRUE(WriteConfigFile(path, "previous"));
    c.ui.saveFiles.push_back(path);
    RunSaveConfiguration(c.session, c.ui);
    ASSERT_EQ(c.ui.messages.size(), 1u) << k.what;
    EXPECT_EQ(c.ui.messages[0].text, k.message);
    EXPECT_EQ(c.ui.messages[0].title, "Failed!");
    EXPECT_EQ(ReadConfigFile(path), std::optional<std::string>("previous")) << k.what;
    std::remove(path.c_str());
  }
}

// A cancelled dialog (nullopt) ends the save before any library call or message.
TEST(ConfigSaveCommand, CancelledOrWithoutAReceiverDoesNothing) {
  Console c(12);
  c.ui.saveFiles.push_back(std::nullopt);
  RunSaveConfiguration(c.session, c.ui);
  EXPECT_TRUE(c.calls().empty());
  EXPECT_TRUE(c.ui.messages.empty());
  // The File menu is disabled for kinds without a file; the command still
  // refuses quietly.
  Console other(13);
  other.ui.saveFiles.push_back(TempPath("unused.xml"));
  RunSaveConfiguration(other.session, other.ui);
  EXPECT_TRUE(other.calls().empty());
  // The queued path is still there, so the save dialog was never opened for kind 13.
  EXPECT_EQ(other.ui.saveFiles.size(), 1u);
}

// A document for the kind, saved from a receiver in another state.
std::string DocumentFor(unsigned kind) {
  Console source(kind);
  source.session.status.receiverIp = {127, 0, 0, 9};
  source.session.status.lbandFrequency = 1500;
  ConfigTables tables;
  tables.pidTable = EmptyPidTable(kind);
  // Whatever layout the kind's PID table has, slot 0 gets PID 77 with type 1.
  std::visit([](auto& t) { t.pids[0] = 77, t.pidTypes[0] = 1; }, *tables.pidTable);
  // Only sections the kind has are filled, so the document is one that kind would save itself.
  if (kCamProgramsTable.kinds.has(kind)) tables.camWatchdog = 5, tables.camPrograms = kt3::CamProgramList{};
  if (kPatTable.kinds.has(kind)) tables.pat = kt3::PatTable{};
  if (kIpRemapTable.kinds.has(kind)) tables.ipRemap = kt3::IpRemapTable{};
  return BuildConfigDocument(kind, source.session.status, tables);
}

// Each case scripts failures, queues an answer when the network question is expected, loads the
// kind's own document, and checks the library calls in order and the final message.
TEST(ConfigLoadCommand, CallsAnswersAndMessages) {
  struct Case {
    const char* what;
    unsigned kind;
    bool withNetwork;
    std::optional<Answer> confirm;
    std::map<std::string, ResultCode> results;
    std::vector<std::string> calls;
    bool applied;
  } cases[] = {
      {"kind 11 without network", 11, false, std::nullopt, {}, {"SetTuning", "SetPidTable"}, true},
      {"kind 12 with network, No",
       12,
       true,
       Answer::No,
       {},
       {"SetTuning", "SetCamWatchdog", "SetCamPrograms", "SetPat", "SetPidTable"},
       true},
      {"kind 15 with network, Yes",
       15,
       true,
       Answer::Yes,
       {},
       {"SetTuning", "SetPidTable", "SetIpRemapTable", "SetNetworkSettings"},
       true},
      {"a failure does not stop the later calls",
       7,
       false,
       std::nullopt,
       {{"SetCamWatchdog", 0x1055}},
       {"SetTuning", "SetCamWatchdog", "SetCamPrograms", "SetPidTable"},
       false},
      {"a failed network change",
       14,
       true,
       Answer::Yes,
       {{"SetNetworkSettings", -1}},
       {"SetTuning", "SetPat", "SetPidTable", "SetNetworkSettings"},
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Console c(k.kind);
    // A scripted code makes that call return it; later calls still run, and the final message
    // turns to the error text.
    for (const auto& [call, code] : k.results) c.fail(call, code);
    const std::string path = TempPath("kt3_load_command.xml");
    ASSERT_TRUE(WriteConfigFile(path, DocumentFor(k.kind)));
    c.ui.openFiles.push_back(path);
    if (k.confirm) c.ui.answers.push_back(*k.confirm);
    // withNetwork asks the network question; with No, SetNetworkSettings is left out but the rest
    // of the file still loads, as the kind 12 case shows.
    RunLoadConfiguration(c.session, c.ui, k.withNetwork);
    EXPECT_EQ(c.calls(), k.calls);
    // The file sets L-band 1500; the expected 0 applies only where a case scripts SetTuning to
    // fail.
    EXPECT_EQ(c.library.tables.tuning.lbandFrequency, k.results.count("SetTuning") ? 0.0F : 1500.0F);
    // The network question, when asked, comes first, so cases with an answer expect two messages.
    ASSERT_EQ(c.ui.messages.size(), k.confirm ? 2u : 1u);
    if (k.confirm) {
      EXPECT_EQ(c.ui.messages[0].text,
                "You are changing the network configuration of the receiver.  Is this OK?");
      EXPECT_EQ(c.ui.messages[0].title, "WARNING");
      EXPECT_EQ(c.ui.messages[0].buttons, MessageButtons::YesNo);
    }
    const testing::RecordedMessage& last = c.ui.messages.back();
    if (k.applied) {
      EXPECT_EQ(last.text, "New configuration successfully applied");
      EXPECT_EQ(last.title, "Success");
      EXPECT_EQ(last.icon, MessageIcon::Information);
    } else {
      EXPECT_EQ(last.text,
                "There were problems with the configuration!  The receiver may be in an intermediate state.");
      EXPECT_EQ(last.title, "Configuration Error");
      EXPECT_EQ(last.icon, MessageIcon::Error);
    }
    // No dialog may open while runBusy's work is running.
    EXPECT_EQ(c.ui.dialogsWhileBusy, 0);
    std::remove(path.c_str());
  }
}

// Sections the receiver's kind lacks are named in one warning before the load and skipped; the
// rest goes as usual. A kind 11 file onto kind 12 gives no warning, since 12 takes every section
// 11 saves.
TEST(ConfigLoadCommand, AFileOfAnotherKindSaysWhatItLeavesOutAndLoadsTheRest) {
  struct Case {
    unsigned fileKind, receiverKind;
    std::vector<std::string> calls;
    std::string notice;
  } cases[] = {
      {12,
       11,
       {"SetTuning", "SetPidTable"},
       "The KT3 Epsilon (kind 11) does not have the file's PATS and CAM sections; they are not loaded, the "
       "rest of the file is."},
      {15,
       14,
       {"SetTuning", "SetPidTable"},
       "The KT3 Zeta (kind 14) does not have the file's IP_REMAP_TABLE section; it is not loaded, the rest "
       "of "
       "the file is."},
      {12,
       14,
       {"SetTuning", "SetPat", "SetPidTable"},
       "The KT3 Zeta (kind 14) does not have the file's CAM section; it is not loaded, the rest of the file "
       "is."},
      {11, 12, {"SetTuning", "SetPidTable"}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.notice);
    Console c(k.receiverKind);
    const std::string path = TempPath("kt3_load_other_kind.xml");
    ASSERT_TRUE(WriteConfigFile(path, DocumentFor(k.fileKind)));
    c.ui.openFiles.push_back(path);
    RunLoadConfiguration(c.session, c.ui, false);
    EXPECT_EQ(c.calls(), k.calls);
    ASSERT_EQ(c.ui.messages.size(), k.notice.empty() ? 1u : 2u);
    if (!k.notice.empty()) {
      EXPECT_EQ(c.ui.messages[0].text, k.notice);
      EXPECT_EQ(c.ui.messages[0].title, "WARNING");
      EXPECT_EQ(c.ui.messages[0].icon, MessageIcon::Warning);
    }
    EXPECT_EQ(c.ui.messages.back().text, "New configuration successfully applied");
    std::remove(path.c_str());
  }
}

// Code 0x2006 on the first call ends the load there with one message, and the password hint
// appears for kind 12 but not for kind 6; 0x400F is an answer that refuses, so the load goes on,
// asks the network question and ends in the general error.
TEST(ConfigLoadCommand, AnUnansweredFirstCallEndsTheLoadThere) {
  struct Case {
    unsigned kind;
    ResultCode code;
    std::vector<std::string> calls;
    std::string message;
  } cases[] = {
      // A wrong password: the receiver ignores every signed command.
      {12,
       0x2006,
       {"SetTuning"},
       "The receiver did not answer the first command of the load; nothing was changed. Make sure you are "
       "using the right password, and the receiver is accessible from the network"},
      {6,
       0x2006,
       {"SetTuning"},
       "The receiver did not answer the first command of the load; nothing was changed. Make sure the "
       "receiver is accessible from the network"},
      // An answer that refuses is not silence: the other tables still go.
      {12,
       0x400F,
       {"SetTuning", "SetCamWatchdog", "SetCamPrograms", "SetPat", "SetPidTable"},
       "There were problems with the configuration!  The receiver may be in an intermediate state."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    Console c(k.kind);
    c.fail("SetTuning", k.code);
    const std::string path = TempPath("kt3_load_unanswered.xml");
    ASSERT_TRUE(WriteConfigFile(path, DocumentFor(k.kind)));
    c.ui.openFiles.push_back(path);
    // The No is only used when the load gets as far as the network question.
    c.ui.answers.push_back(Answer::No);
    RunLoadConfiguration(c.session, c.ui, true);
    EXPECT_EQ(c.calls(), k.calls);
    // Unanswered, not even the network question comes.
    ASSERT_EQ(c.ui.messages.size(), k.calls.size() == 1 ? 1u : 2u);
    EXPECT_EQ(c.ui.messages.back().text, k.message);
    EXPECT_EQ(c.ui.messages.back().title, "Configuration Error");
    EXPECT_EQ(c.ui.messages.back().icon, MessageIcon::Error);
    std::remove(path.c_str());
  }
}

// After a file that moves the status port from 6516 to 9077, the fake's network settings hold the
// file's address and port, and the listen port moves to 9077 with them.
TEST(ConfigLoadCommand, NetworkChangeFollowsTheReceiver) {
  for (unsigned kind : {12U, 6U}) {
    Console c(kind);
    const std::string path = TempPath("kt3_load_network.xml");
    std::string document = DocumentFor(kind);
    const std::string port = R"(StatusDestinationPort="6516")";
    ASSERT_NE(document.find(port), std::string::npos);
    // Only the first occurrence, the NETWORK attribute, is changed.
    document.replace(document.find(port), port.size(), R"(StatusDestinationPort="9077")");
    ASSERT_TRUE(WriteConfigFile(path, document));
    c.ui.openFiles.push_back(path);
    c.ui.answers.push_back(Answer::Yes);
    RunLoadConfiguration(c.session, c.ui, true);
    EXPECT_EQ(c.library.tables.network.receiverIp, (kt3::Ipv4{127, 0, 0, 9}));
    // Found on 9333 and reporting to 8309, the receiver reports to the
    // file's port from now on: the console listens there.
    EXPECT_EQ(c.library.tables.network.statusDestinationPort, 9077);
    EXPECT_EQ(c.library.tables.network.listenPort, 9077);
    // The session's device text shows the new address.
    EXPECT_NE(c.session.selectedDeviceText.find("IP: 127.0.0.9"), std::string::npos)
        << c.session.selectedDeviceText;
    std::remove(path.c_str());
  }
}

// Each refusal comes before any library call and shows one "Failed!" message with no icon.
TEST(ConfigLoadCommand, ARefusedFileSendsNothing) {
  struct Case {
    std::optional<std::string> content;  // nothing: the file does not exist
    std::string message;
  } cases[] = {
      {std::nullopt, "Could not open config file!"},
      {"<KT3_CONFIG><CONTENT/><SATELLITE><LNB/></SATELLITE></KT3_CONFIG>", "Couldn't find LNBSpec tag!"},
      {"not xml", "Could not open config file!"},
  };
  for (const Case& k : cases) {
    Console c(12);
    const std::string path = TempPath("kt3_load_refused.xml");
    // Removed first, so the missing-file case cannot find a file left behind by an earlier case.
    std::remove(path.c_str());
    if (k.content) {
      ASSERT_TRUE(WriteConfigFile(path, *k.content));
    }
    c.ui.openFiles.push_back(path);
    RunLoadConfiguration(c.session, c.ui, false);
    EXPECT_TRUE(c.calls().empty());
    ASSERT_EQ(c.ui.messages.size(), 1u);
    EXPECT_EQ(c.ui.messages[0].text, k.message);
    EXPECT_EQ(c.ui.messages[0].title, "Failed!");
    EXPECT_EQ(c.ui.messages[0].icon, MessageIcon::None);
    std::remove(path.c_str());
  }
  // Cancelling the dialog ends the command without any effect.
  Console c(12);
  c.ui.openFiles.push_back(std::nullopt);
  RunLoadConfiguration(c.session, c.ui, true);
  EXPECT_TRUE(c.calls().empty());
  EXPECT_TRUE(c.ui.messages.empty());
}

// The window's Ui runs runBusy's work on a worker while its event loop turns;
// this Ui creates the file only when that work begins, so a load that reads
// or parses on the window thread, outside runBusy, finds no file.
TEST(ConfigLoadCommand, ReadsAndParsesInsideTheBusyCall) {
  // Writes the file at the first runBusy call only, clearing content so later busy calls leave it
  // alone.
  struct FileOnBusyUi : testing::ScriptedUi {
    std::string path, content;
    void runBusy(const std::function<void()>& work, const std::string& banner) override {
      if (!content.empty()) {
        EXPECT_TRUE(WriteConfigFile(path, content));
        content.clear();
      }
      ScriptedUi::runBusy(work, banner);
    }
  };
  Console c(12);
  FileOnBusyUi ui;
  ui.path = TempPath("kt3_load_busy.xml");
  ui.content = DocumentFor(12);
  std::remove(ui.path.c_str());
  ui.openFiles.push_back(ui.path);
  RunLoadConfiguration(c.session, ui, false);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().text, "New configuration successfully applied");
  // The load reached the receiver, starting with the tuning.
  EXPECT_EQ(c.calls().front(), "SetTuning");
  std::remove(ui.path.c_str());
}

// Entries are joined with ";;", each a description followed by its pattern in parentheses.
TEST(ConfigCommands, FileDialogFilter) {
  EXPECT_EQ(FileDialogFilter(kConfigFileFilter), "KT3 Configuration Files (*.xml);;All Files (*.*)");
}

}  // namespace
}  // namespace kt3console
