// SPDX-License-Identifier: Apache-2.0
// kt3ctl config save and load against simulated receivers: a receiver's file
// cloned onto a differently configured one leaves it in the file's state, a
// refused file sends nothing, and a failed read leaves no file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "kt3sim/simulator.h"
#include "run_kt3ctl.h"
#include "sim_receivers.h"

namespace kt3::cli::testing {
namespace {

constexpr const char* kPassword = "secret";

struct Receiver {
  kt3sim::ReceiverId id = 0;
  std::string ip;
  std::uint16_t statusPort = 0;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A configured receiver: tables filled, tuned away from the defaults.
void Configure(kt3sim::ReceiverState& s) {
  s.tuning.symbolRateKsps = 30000;
  s.tuning.lbandFrequency = 14500;
  s.tuning.loFrequencyMhz = 10600;
  s.tuning.lnbFlags = 0x01 | 0x04 | 0x40;  // power, high band, 44 kHz
  s.pidTable.pidWords[0] = (1 << 13) | 100;
  s.pidTable.pidWords[1] = 200;  // RAW
  s.pidTable.destinationMasks[0] = 0xC000;
  s.pidTable.destinationMasks[1] = 0x4000;
  s.pidTable.destinations[0] = {{127, 0, 0, 50}, 5000};
  s.pidTable.destinations[1] = {{127, 0, 0, 51}, 5001};
  s.pat.programNumbers[0] = 1;
  s.pat.pmtPids[0] = 256;
  s.pat.programNumbers[1] = 2;
  s.pat.pmtPids[1] = 257;
  s.cam.watchdog = 45;
  s.ipRemap.enabled = 1;
  s.ipRemap.rules[0] = {2, 64, {10, 0, 0, 1}, {192, 168, 0, 1}, {255, 255, 255, 255}};
}

class Kt3ctlConfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new kt3sim::Simulator();
    iotaSource_ = Add(12, 2, 6516, true);
    iotaTarget_ = Add(12, 3, 8309, false);
    sigmaSource_ = Add(15, 4, 8565, true);
    sigmaTarget_ = Add(15, 5, 8821, false);
    deltaSource_ = Add(6, 6, 9077, true);
    deltaTarget_ = Add(6, 7, 9333, false);
    lambda_ = Add(13, 8, 13429, false);
    iotaMover_ = Add(12, 9, 17525, false);
    sim_->Start();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  static Receiver Add(std::uint16_t kind, std::uint8_t lastOctet, std::uint16_t statusPort, bool configured) {
    kt3sim::ReceiverConfig rx = kt3sim::testing::LoopbackReceiver(kind, lastOctet, statusPort, kPassword);
    rx.customize = [=](kt3sim::ReceiverState& s) {
      s.network.subnetMask = {255, 0, 0, 0};
      // The receiver reports to the port the console listens on.
      s.network.listenPort = statusPort;
      if (configured) Configure(s);
    };
    return {sim_->AddReceiver(rx), "127.0.0." + std::to_string(lastOctet), statusPort};
  }

  static RunResult Run(const Receiver& r, std::vector<std::string> command) {
    command.insert(command.end(), {"--ip", r.ip, "--status-port", std::to_string(r.statusPort),
                                   "--bind-address", "127.0.0.1"});
    RunOptions options;
    options.env = {{"KT3_PASSWORD", kPassword}};
    return RunKt3ctl(command, options);
  }

  static std::string Save(const Receiver& r, const std::string& name) {
    const std::string path = WriteTempFile(name, "");
    const RunResult result = Run(r, {"config", "save", path});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return path;
  }

  // Datagrams the receiver took on the command ports of a load.
  static std::uint64_t CommandsReceived(const Receiver& r) {
    const kt3sim::ReceiverCounters c = sim_->Counters(r.id);
    std::uint64_t n = 0;
    for (std::uint16_t port : {6531, 6517, 6519, 6482, 6488, 39318, 39319}) n += c.Received(port);
    return n;
  }

  static inline kt3sim::Simulator* sim_ = nullptr;
  static inline Receiver iotaSource_, iotaTarget_, sigmaSource_, sigmaTarget_, deltaSource_, deltaTarget_,
      lambda_, iotaMover_;
};

TEST_F(Kt3ctlConfig, CloneLeavesTheTargetInTheFilesState) {
  for (const auto& [source, target] :
       {std::pair{iotaSource_, iotaTarget_}, std::pair{sigmaSource_, sigmaTarget_}}) {
    const std::string path = Save(source, "clone-" + source.ip + ".xml");
    const std::string document = ReadFile(path);
    EXPECT_EQ(document.rfind("<KT3_CONFIG>", 0), 0u) << document;

    // "-" gives the same document on stdout, and only the document.
    const RunResult toStdout = Run(source, {"config", "save", "-"});
    EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, document);

    const RunResult load = Run(target, {"config", "load", path});
    EXPECT_EQ(load.exitStatus, 0) << load.err;
    EXPECT_EQ(load.out, "New configuration successfully applied\n");

    const kt3sim::ReceiverState want = sim_->State(source.id);
    const kt3sim::ReceiverState got = sim_->State(target.id);
    EXPECT_EQ(got.tuning.symbolRateKsps, want.tuning.symbolRateKsps);
    EXPECT_EQ(got.tuning.lbandFrequency, want.tuning.lbandFrequency);
    EXPECT_EQ(got.tuning.loFrequencyMhz, want.tuning.loFrequencyMhz);
    EXPECT_EQ(got.tuning.lnbFlags & 0x7F, want.tuning.lnbFlags & 0x7F);
    EXPECT_EQ(got.network.ip, (kt3sim::Ipv4{127, 0, 0, static_cast<std::uint8_t>(target.ip.back() - '0')}));
    if (source.id == iotaSource_.id) {
      EXPECT_EQ(got.pidTable.pidWords, want.pidTable.pidWords);
      EXPECT_EQ(got.pidTable.destinationMasks, want.pidTable.destinationMasks);
      EXPECT_EQ(got.pidTable.destinations, want.pidTable.destinations);
      EXPECT_EQ(got.pat.programNumbers, want.pat.programNumbers);
      EXPECT_EQ(got.pat.pmtPids, want.pat.pmtPids);
      EXPECT_EQ(got.cam.watchdog, 45);
    } else {
      // Kind 15 forwards MPE only: the RAW PID is not part of its table.
      EXPECT_EQ(got.pidTable.pidWords[0] & 0x1FFF, 100);
      EXPECT_EQ(got.ipRemap.enabled, 1);
      EXPECT_EQ(got.ipRemap.rules[0].originalIp, want.ipRemap.rules[0].originalIp);
      EXPECT_EQ(got.ipRemap.rules[0].newIp, want.ipRemap.rules[0].newIp);
      EXPECT_EQ(got.ipRemap.rules[0].action, 2);
    }
  }
}

TEST_F(Kt3ctlConfig, OlderKindWithNetworkSettingsMovesTheReceiver) {
  const std::string document = ReadFile(Save(deltaSource_, "delta.xml"));
  // The target's own status port, a new address: the receiver moves and the
  // library follows it on the port it listens on (the report has none).
  std::string moved = Replace(document, R"(ReceiverIP="127.0.0.6")", R"(ReceiverIP="127.0.0.16")");
  moved = Replace(moved, R"(StatusDestinationPort="9077")", R"(StatusDestinationPort="9333")");
  const RunResult load =
      Run(deltaTarget_, {"config", "load", WriteTempFile("delta-moved.xml", moved), "--with-network"});
  EXPECT_EQ(load.exitStatus, 0) << load.err;
  const kt3sim::ReceiverState got = sim_->State(deltaTarget_.id);
  EXPECT_EQ(got.network.ip, (kt3sim::Ipv4{127, 0, 0, 16}));
  EXPECT_EQ(got.pidTable.pidWords[0] & 0x1FFF, 100);
  EXPECT_EQ(got.tuning.lbandFrequency, 14500);
  sim_->Modify(deltaTarget_.id, [](kt3sim::ReceiverState& s) { s.network.ip = {127, 0, 0, 7}; });
}

TEST_F(Kt3ctlConfig, NetworkSettingsMoveTheReportsAndKt3ctlFollows) {
  // Found on 17525, the receiver takes a file that sends its reports to 6516:
  // the load is confirmed only if kt3ctl listens where the reports now go.
  const std::string document = ReadFile(Save(iotaSource_, "iota-moved.xml"));
  ASSERT_NE(document.find(R"(StatusDestinationPort="6516")"), std::string::npos);
  const std::string moved = Replace(document, R"(ReceiverIP="127.0.0.2")", R"(ReceiverIP="127.0.0.19")");
  const RunResult load =
      Run(iotaMover_, {"config", "load", WriteTempFile("iota-moved.xml", moved), "--with-network"});
  EXPECT_EQ(load.exitStatus, 0) << load.err;
  const kt3sim::ReceiverState got = sim_->State(iotaMover_.id);
  EXPECT_EQ(got.network.ip, (kt3sim::Ipv4{127, 0, 0, 19}));
  EXPECT_EQ(got.network.statusDestinationPort, 6516);
  EXPECT_EQ(got.network.listenPort, 6516);
}

TEST_F(Kt3ctlConfig, RefusedFilesSendNothing) {
  const std::string document = ReadFile(Save(iotaSource_, "refused-base.xml"));
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {"missing LNBSpec", Replace(document, "<LNBSpec ", "<Other "), {}, "Couldn't find LNBSpec tag!\n"},
      {"missing NETWORK with network settings",
       Replace(document, "<NETWORK ", "<Other "),
       {"--with-network"},
       "Couldn't find NETWORK tag!\n"},
      {"not XML", "<KT3_CONFIG>", {}, "Could not open config file!\n"},
      {"PID twice",
       Replace(document, R"(Number="200")", R"(Number="100")"),
       {},
       "The receiver refuses a PID used twice: Number=\"100\"\n"},
      {"port out of range",
       Replace(document, R"(Port="5001")", R"(Port="65536")"),
       {},
       "Value out of range: Port=\"65536\"\n"},
      {"a frequency that is no number",
       Replace(document, R"(RF=")", R"(RF="abc" X=")"),
       {},
       "Not a number: RF=\"abc\"\n"},
      {"a second PATS", Replace(document, "<PATS>", "<PATS/><PATS>"), {}, "More than one PATS tag!\n"},
      {"a word the format does not have",
       std::regex_replace(document, std::regex(R"(Power="[^"]*")"), R"(Power="on")"),
       {},
       "Unknown word: Power=\"on\"; it takes \"ON\" or \"OFF\"\n"},
      {"mask with a hole",
       std::regex_replace(document, std::regex(R"(SubnetMask="[^"]*")"), R"(SubnetMask="255.0.255.0")"),
       {"--with-network"},
       "The file's subnet mask 255.0.255.0 is not contiguous (its one bits must all come first, as in "
       "255.255.255.0); a receiver given it could become unreachable. Nothing was sent.\n"},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = CommandsReceived(iotaTarget_);
    std::vector<std::string> command = {"config", "load", WriteTempFile("refused.xml", c.text)};
    command.insert(command.end(), c.extra.begin(), c.extra.end());
    const RunResult result = Run(iotaTarget_, command);
    EXPECT_EQ(result.exitStatus, 2) << c.what;
    EXPECT_EQ(result.err, "kt3ctl: " + c.message) << c.what;
    EXPECT_EQ(CommandsReceived(iotaTarget_), before) << c.what;
  }

  // A file that cannot be read is named, with the system's reason; it and a
  // file no kind could load are refused before the receiver is asked for
  // anything (its report, the password).
  const std::uint64_t asked = sim_->Counters(iotaTarget_.id).Received(kt3sim::kPortStatusRequest);
  const std::string gone = WriteTempFile("refused.xml", "") + ".gone";
  const RunResult unread = Run(iotaTarget_, {"config", "load", gone});
  EXPECT_EQ(unread.exitStatus, 2);
  EXPECT_EQ(unread.err, "kt3ctl: cannot read " + gone + ": No such file or directory\n");
  EXPECT_EQ(Run(iotaTarget_, {"config", "load", WriteTempFile("refused.xml", "<KT3_CONFIG>")}).exitStatus, 2);
  EXPECT_EQ(sim_->Counters(iotaTarget_.id).Received(kt3sim::kPortStatusRequest), asked);

  // A kind without a configuration file: nothing read, nothing sent.
  const RunResult other = Run(lambda_, {"config", "save", "-"});
  EXPECT_EQ(other.exitStatus, 2);
  EXPECT_NE(other.err.find("KT3 Lambda (kind 13) has no configuration file"), std::string::npos) << other.err;
  EXPECT_TRUE(other.out.empty());
  EXPECT_EQ(sim_->Counters(lambda_.id).Received(6519), 0u);
}

TEST_F(Kt3ctlConfig, AFailedReadLeavesNoFileAndALoadFailureIsReported) {
  kt3sim::ReceiverFaults faults;
  faults.refuseAuthenticated = true;  // no table read is answered
  sim_->SetFaults(iotaTarget_.id, faults);
  const std::string path = WriteTempFile("kept.xml", "previous");
  const RunResult save = Run(iotaTarget_, {"config", "save", path});
  EXPECT_EQ(save.exitStatus, 1);
  EXPECT_EQ(save.err.rfind("kt3ctl: GetPidTable failed: error 0x1005", 0), 0u) << save.err;
  EXPECT_EQ(ReadFile(path), "previous");
  const RunResult toStdout = Run(iotaTarget_, {"config", "save", "-"});
  EXPECT_EQ(toStdout.exitStatus, 1);
  EXPECT_TRUE(toStdout.out.empty());

  // A receiver that ignores signed commands (a wrong password) is found out
  // at the first write, and nothing more is tried.
  const std::string file = Save(iotaSource_, "for-failed-load.xml");
  const std::uint64_t before = CommandsReceived(iotaTarget_);
  const RunResult load = Run(iotaTarget_, {"config", "load", file});
  const std::uint64_t sent = CommandsReceived(iotaTarget_) - before;
  sim_->ClearFaults(iotaTarget_.id);
  EXPECT_EQ(load.exitStatus, 1);
  EXPECT_EQ(
      load.err,
      "kt3ctl: SetTuning failed: error 0x2006: echo-confirmed write: no reply within 1 s, or reply of the wrong "
      "length\nThe receiver did not answer. Receivers ignore commands signed with a wrong password: "
      "check KT3_PASSWORD or the password file.\nThe rest of the file was not sent. The receiver may still "
      "have taken this first write, if only its answer was lost; status shows what it holds.\n");
  EXPECT_EQ(sent, 4u);  // the tuning command's four attempts, nothing else

  // The receiver takes the tuning but every answer is lost: the run must not
  // claim that nothing changed.
  sim_->Modify(iotaTarget_.id, [](kt3sim::ReceiverState& s) { s.tuning.symbolRateKsps = 1000; });
  kt3sim::ReceiverFaults lost;
  lost.dropReplyFraction = 1;
  sim_->SetFaults(iotaTarget_.id, lost);
  const RunResult taken = Run(iotaTarget_, {"config", "load", file});
  sim_->ClearFaults(iotaTarget_.id);
  EXPECT_EQ(taken.exitStatus, 1);
  EXPECT_EQ(taken.err.find("Nothing was changed"), std::string::npos) << taken.err;
  EXPECT_NE(taken.err.find("may still have taken this first write"), std::string::npos) << taken.err;
  EXPECT_EQ(sim_->State(iotaTarget_.id).tuning.symbolRateKsps, 30000);

  // A write the receiver answers but does not take still lets the rest go.
  kt3sim::ReceiverFaults corrupt;
  corrupt.corruptEchoes = -1;
  sim_->SetFaults(iotaTarget_.id, corrupt);
  const RunResult refused = Run(iotaTarget_, {"config", "load", file});
  sim_->ClearFaults(iotaTarget_.id);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("SetPidTable failed: "), std::string::npos) << refused.err;
  // The receiver heard the commands; their answers only came back changed.
  EXPECT_NE(refused.err.find("No confirmation came from the receiver. It may have taken the change"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("There were problems with the configuration!  The receiver may be in an "
                             "intermediate state.\n"),
            std::string::npos)
      << refused.err;
}

// Under a file-size limit the write fails with a clear error instead of the
// process ending by its signal, and neither file nor temporary file is left.
TEST_F(Kt3ctlConfig, AFileSizeLimitIsReportedAndLeavesNothing) {
  const std::string folder = ::testing::TempDir() + "kt3ctl-fsize-" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/cfg.xml";
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  const rlimit small{256, previous.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult save = Run(iotaSource_, {"config", "save", path});
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_EQ(save.exitStatus, 1);
  EXPECT_EQ(save.err, "kt3ctl: Could not write config file: " + path + ": File too large\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

TEST_F(Kt3ctlConfig, AFileOfAnotherKindSaysWhatItLeavesOut) {
  const RunResult load = Run(sigmaTarget_, {"config", "load", Save(iotaSource_, "iota-into-sigma.xml")});
  EXPECT_EQ(load.exitStatus, 0) << load.err;
  EXPECT_EQ(
      load.err,
      "The KT3 Sigma (kind 15) does not have the file's PATS and CAM sections; they are not loaded, the "
      "rest of the file is.\n");
  EXPECT_EQ(load.out, "New configuration successfully applied\n");
  EXPECT_EQ(sim_->State(sigmaTarget_.id).tuning.symbolRateKsps, 30000);
}

}  // namespace
}  // namespace kt3::cli::testing
