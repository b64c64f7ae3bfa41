// SPDX-License-Identifier: Apache-2.0
// kt3ctl against simulated receivers on loopback: each command group, what
// it prints and its exit status, and the ways a run goes wrong.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "kt3sim/simulator.h"
#include "run_kt3ctl.h"
#include "sim_receivers.h"

namespace kt3::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

using kt3sim::testing::kCipherIncrementHex;
using kt3sim::testing::kCipherKeyHex;
// Both the simulated receivers and kt3ctl take their password from the same test helper, so signed
// commands match. WithPassword hands it to kt3ctl only through KT3_PASSWORD, never as an argument.
constexpr const char* kPassword = kt3sim::testing::kTestPassword;

// Locates one simulated receiver. The simulator id is used to read its state and counters; the
// loopback address and status port become kt3ctl's --ip and --status-port.
struct Receiver {
  kt3sim::ReceiverId id = 0;
  std::string ip;
  std::uint16_t statusPort = 0;
};

// All tests share one simulator and six receivers, so state that one test writes stays for the
// tests after it. Tests that inject faults clear them again. The password change is left to the
// last test so every other test signs with kPassword.
class Kt3ctl : public ::testing::Test {
 protected:
  // The simulator uses the test cipher. WithPassword gives kt3ctl the key and increment from the
  // same helpers, so commands signed with the cipher can be read on both sides. Receivers must be
  // added before Start.
  static void SetUpTestSuite() {
    kt3sim::SimulatorConfig config;
    config.cipher = kt3sim::testing::Kt3ctlCipher();
    config.rebootSilenceMs = 50;
    config.bootloaderWindowMs = 200;
    sim_ = new kt3sim::Simulator(config);
    iota_ = Add(12, 2, 6516);
    lambda_ = Add(13, 3, 8309);
    sigma_ = Add(15, 4, 8565);
    gamma_ = Add(4, 5, 8821);
    epsilon_ = Add(11, 6, 9077);
    upsilon_ = Add(8, 7, 9333);
    sim_->Start();
  }
  // Runs once after the last test of the suite. Clearing sim_ leaves no dangling pointer in the
  // static member.
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  static Receiver Add(std::uint16_t kind, std::uint8_t lastOctet, std::uint16_t statusPort) {
    return {sim_->AddReceiver(kt3sim::testing::LoopbackReceiver(kind, lastOctet, statusPort)),
            "127.0.0." + std::to_string(lastOctet), statusPort};
  }

  static std::vector<std::string> At(const Receiver& r, std::vector<std::string> command) {
    command.insert(command.end(), {"--ip", r.ip, "--status-port", std::to_string(r.statusPort),
                                   "--bind-address", "127.0.0.1"});
    return command;
  }

  // Builds the environment for a signed run: the password plus the cipher key and increment.
  // Passing another password, as WithPassword("wrong") does, shows how a rejected signature is
  // reported. Unsigned kinds and usage checks pass RunOptions{} instead, which has no password and
  // no cipher.
  static RunOptions WithPassword(const std::string& password = kPassword) {
    RunOptions options;
    options.env = {{"KT3_PASSWORD", password},
                   {"KT3_CIPHER_KEY", kCipherKeyHex},
                   {"KT3_CIPHER_INCREMENT", kCipherIncrementHex}};
    return options;
  }

  // By default every run is signed with the suite password. A test that needs the bare environment
  // must pass RunOptions{} explicitly.
  static RunResult Run(const Receiver& r, std::vector<std::string> command,
                       const RunOptions& options = WithPassword()) {
    return RunKt3ctl(At(r, std::move(command)), options);
  }

  // Runs a get --json and returns what it printed, failing on any error.
  static Json Get(const Receiver& r, std::vector<std::string> command) {
    // --json is added before At appends the receiver options, so every Get reads the JSON form of
    // the command.
    command.emplace_back("--json");
    const RunResult result = Run(r, command);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // On a failed run this returns an empty Json instead of parsing error output. The caller's
    // comparisons then fail on a value, and nothing throws.
    return result.exitStatus == 0 ? Json::parse(result.out) : Json();
  }

  // The file name starts with the group, and the failure message names it, so a failing round trip
  // shows which group's set went wrong. Every set here goes through a file rather than stdin.
  static void Set(const Receiver& r, const std::string& group, const Json& json) {
    const std::string file = WriteTempFile(group + ".json", json.dump(2));
    const RunResult result = Run(r, {group, "set", file});
    EXPECT_EQ(result.exitStatus, 0) << group << ": " << result.err;
  }

  // Inline statics let the static setup and every test share the simulator and receivers without
  // separate definitions.
  static inline kt3sim::Simulator* sim_ = nullptr;
  static inline Receiver iota_, lambda_, sigma_, gamma_, epsilon_, upsilon_;
};

// Checks the JSON status fields of a kind 12 receiver and of an older kind, the text form,
// request-status, the library version and where the signal percentage sits.
TEST_F(Kt3ctl, StatusOfEachFamilyAndVersion) {
  const Json status = Get(iota_, {"status"});
  EXPECT_EQ(status["kind"], 12);
  EXPECT_EQ(status["kindName"], "KT3 Iota");
  EXPECT_EQ(status["mac"], "02:A7:3C:00:00:02");
  EXPECT_EQ(status["receiverIp"], "127.0.0.2");
  EXPECT_EQ(status["statusDestinationPort"], 6516);
  // Compared as dumped text, so the printed form of the number is checked as well as its value.
  EXPECT_EQ(status["symbolRate"].dump(), "27.5");
  EXPECT_EQ(status["codeRate"], 3);
  // Kind 12 reports 32 PID entries and 16 destinations.
  EXPECT_EQ(status["pids"].size(), 32u);
  EXPECT_EQ(status["destinations"].size(), 16u);
  // The firmware versions as the console's about box writes them, not the bytes they come from.
  EXPECT_EQ(status["dspFirmwareVersion"], "0x6623");
  EXPECT_EQ(status["caFirmwareVersion"], "1.00");
  EXPECT_FALSE(status.contains("versionHigh") || status.contains("microVersion"));

  // The older kinds sign nothing: no password is asked for or needed.
  const RunResult older = Run(gamma_, {"status", "--json"}, RunOptions{});
  ASSERT_EQ(older.exitStatus, 0) << older.err;
  const Json olderStatus = Json::parse(older.out);
  EXPECT_EQ(olderStatus["kindName"], "KT3 Gamma");
  // The two families report different blocks: kind 4 has rawBlock6 and no auxWords.
  EXPECT_TRUE(olderStatus.contains("rawBlock6"));
  EXPECT_FALSE(olderStatus.contains("auxWords"));
  EXPECT_TRUE(olderStatus["dspFirmwareVersion"].get<std::string>().starts_with("0x")) << olderStatus.dump();

  // The text form prints the code rate as a fraction and the MAC with colons.
  const RunResult text = Run(iota_, {"status"});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_NE(text.out.find("Viterbi code rate: 3/4\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("mac: 02:A7:3C:00:00:02\n"), std::string::npos) << text.out;

  const Json requested = Get(iota_, {"request-status"});
  EXPECT_EQ(requested["receiverIp"], "127.0.0.2");
  EXPECT_EQ(requested["kind"], 12);

  // version needs no receiver, so it runs without At and without options.
  const RunResult version = RunKt3ctl({"version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "Communication Library version 2.32 12/11/2009\n");

  // The main family reports an AGC level; the percentage beside its
  // signalStrength is the one the console shows (140 - level / 2, at most 100).
  const int agc = status["agcLevel"].get<int>();
  // The percentage follows min(140 - agc / 2, 100) while signalStrength itself reads 0. For
  // example, agc 100 gives 140 - 50 = 90, and agc 60 gives 110, which is capped to 100.
  EXPECT_EQ(status["signalStrength"], 0);
  EXPECT_DOUBLE_EQ(status["signalStrengthPercent"].get<double>(), std::min(140.0 - agc / 2.0, 100.0));
  // Json is ordered_json, so items() yields keys in their printed order. This checks that
  // signalStrengthPercent comes right after signalStrength.
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  const auto at = std::find(keys.begin(), keys.end(), "signalStrength");
  ASSERT_NE(at, keys.end());
  EXPECT_EQ(*(at + 1), "signalStrengthPercent");
  EXPECT_TRUE(olderStatus.contains("signalStrengthPercent"));
}

TEST_F(Kt3ctl, OutputThatNeverArrivesFailsTheCommand) {
  // A backup written to a full disk is lost: the run must say so.
  RunOptions full = WithPassword();
  // Every write to /dev/full fails with no space left, so standard output can never be delivered.
  full.stdoutPath = "/dev/full";
  // Two commands talk to a receiver and two need none (version and --help). All four must exit 1
  // instead of reporting success for output that was lost.
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{At(iota_, {"config", "save", "-"}),
                                             At(iota_, {"pids", "get", "--json"}),
                                             {"version"},
                                             {"--help"}}) {
    const RunResult run = RunKt3ctl(command, full);
    EXPECT_EQ(run.exitStatus, 1) << command[0];
    // The reason comes where the system gives one.
    EXPECT_EQ(run.err.rfind("kt3ctl: the output could not be written to standard output", 0), 0u)
        << command[0] << run.err;
  }
}

TEST_F(Kt3ctl, MistypedCommandsHelpAndVersion) {
  // Each case gives the arguments, the expected exit status and the exact stderr. Usage errors
  // exit 2 and suggest the nearest command or option; help and version exit 0 with nothing on
  // stderr.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"stauts", "--ip", "127.0.0.2"},
       2,
       "kt3ctl: unknown command 'stauts'; did you mean 'status'? (kt3ctl --help lists them)\n"},
      {{"--json", "pids", "gte"},
       2,
       "kt3ctl: unknown command 'gte'; did you mean 'get'? (kt3ctl pids --help lists them)\n"},
      {{"--ip", "127.0.0.2", "frobnicate"},
       2,
       "kt3ctl: unknown command 'frobnicate'; the commands are version, discover, status, request-status, "
       "watch, "
       "pids, pat, cam, keys, remap, traps, network, tuning, password, reboot, config, firmware, help. "
       "(kt3ctl "
       "--help lists them)\n"},
      {{"help", "pids", "sett"},
       2,
       "kt3ctl: unknown command 'sett'; did you mean 'set'? (kt3ctl pids --help lists them)\n"},
      {{"--verison"}, 2, "kt3ctl: unknown option '--verison'; did you mean '--version'? (kt3ctl --help lists them)\n"},
      {{"pat", "get", "--jsno", "--ip", "127.0.0.2"},
       2,
       "kt3ctl: unknown option '--jsno'; did you mean '--json'? (kt3ctl pat get --help lists them)\n"},
      {{"status", "--timeout-ms", "abc", "--ip", "127.0.0.2"},
       2,
       "kt3ctl: --timeout-ms: expected a whole number from 1 to 2147483647, got \"abc\"\n"},
      {{"--jobs", "0", "status", "--ip", "127.0.0.2,127.0.0.3"},
       2,
       "kt3ctl: --jobs: expected a whole number from 1 to 1024, got \"0\"\n"},
      {{"cam", "watchdog", "70000", "--ip", "127.0.0.2"},
       2,
       "kt3ctl: N: expected a whole number from 0 to 65535, got \"70000\"\n"},
      {{"--version"}, 0, ""},
      {{"help"}, 0, ""},
      {{"help", "pids", "set"}, 0, ""},
  };
  // stderr is compared exactly, so the zero-exit cases also require an empty stderr.
  for (const auto& c : cases) {
    const RunResult run = RunKt3ctl(c.args);
    EXPECT_EQ(run.exitStatus, c.status) << c.args[0] << run.err;
    EXPECT_EQ(run.err, c.err);
  }
  // The macro joins the literals at compile time, so --version must print the build's own version
  // string.
  EXPECT_EQ(RunKt3ctl({"--version"}).out, "kt3ctl " KT3_VERSION "\n");
  EXPECT_EQ(RunKt3ctl({"help"}).out, RunKt3ctl({"--help"}).out);
  // A width of 1000 columns keeps the phrases searched for below on one line each. Wrapping could
  // otherwise split them and make find miss them.
  RunOptions wide;
  wide.env = {{"COLUMNS", "1000"}};
  const std::string pidsHelp = RunKt3ctl({"help", "pids"}, wide).out;
  EXPECT_NE(pidsHelp.find("bit 15 (0x8000, 32768) is destinations[0]"), std::string::npos) << pidsHelp;
  EXPECT_NE(pidsHelp.find("2 PES"), std::string::npos) << pidsHelp;

  // Help is wrapped to the width, each line within it; the program's notes
  // come once, under the program's help only.
  RunOptions narrow;
  narrow.env = {{"COLUMNS", "60"}};
  const RunResult help = RunKt3ctl({"--help"}, narrow);
  std::istringstream lines(help.out);
  // Only lines holding a space are held to the 60 columns. A single word with no space has no
  // place to wrap and may run longer.
  for (std::string line; std::getline(lines, line);) {
    if (line.find(' ') != std::string::npos) {
      EXPECT_LE(line.size(), 60u) << line;
    }
  }
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  // The exit status notes appear in the program's help but not in a command's help such as watch.
  EXPECT_EQ(RunKt3ctl({"watch", "--help"}).out.find("Exit status:"), std::string::npos);

  // A command's help names the program's options it takes, fits 80
  // columns, and shows no parser type texts.
  RunOptions standard;
  standard.env = {{"COLUMNS", "80"}};
  // several records whether the command's help must name --receivers among the program options it
  // takes. Here watch and discover do not.
  const struct {
    std::vector<std::string> command;
    bool several;
  } commands[] = {{{"pat", "get"}, true},     {{"pids", "set"}, true}, {{"status"}, true},
                  {{"config", "save"}, true}, {{"firmware"}, true},    {{"watch"}, false},
                  {{"cam", "watchdog"}, true}, {{"discover"}, false}};
  for (const auto& c : commands) {
    std::vector<std::string> args = c.command;
    args.push_back("--help");
    const std::string text = RunKt3ctl(args, standard).out;
    SCOPED_TRACE(text);
    // The searches for the pointer to kt3ctl --help and for --receivers start at "It also takes".
    // A mention earlier in the text does not satisfy them.
    const std::size_t also = text.find("It also takes ");
    ASSERT_NE(also, std::string::npos);
    EXPECT_NE(text.find("(kt3ctl --help describes them)", also), std::string::npos);
    EXPECT_NE(text.find("--json"), std::string::npos);
    EXPECT_EQ(text.find("--receivers", also) != std::string::npos, c.several);
    // Matches INT or UINT as whole words, so no parser type text may appear anywhere in the help.
    EXPECT_FALSE(std::regex_search(text, std::regex(R"(\bU?INT\b)")));
    std::istringstream helpLines(text);
    for (std::string line; std::getline(helpLines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_FALSE(std::regex_search(RunKt3ctl({"--help"}, standard).out, std::regex(R"(\bU?INT\b)")));
}

TEST_F(Kt3ctl, WhatAFailedRunSays) {
  // A kind without the status request: said plainly, nothing sent.
  const std::uint64_t before = sim_->Counters(gamma_.id).Received(kt3sim::kPortStatusRequest);
  // The count taken just before is compared afterwards, so the refusal must add no status requests
  // beyond those opening makes.
  const RunResult noRequest = Run(gamma_, {"request-status"}, RunOptions{});
  EXPECT_EQ(noRequest.exitStatus, 2);
  EXPECT_EQ(
      noRequest.err,
      "kt3ctl: The KT3 Gamma (kind 4) does not answer a status request (kinds 7 and 9 to 15 do); status waits for "
      "its next periodic report instead. Nothing was sent.\n");
  // Opening by address asks before the kind is known (a second time, as the
  // first answer may have been lost); the command adds nothing.
  EXPECT_LE(sim_->Counters(gamma_.id).Received(kt3sim::kPortStatusRequest), before + 2);

  // Missing cipher settings: one line, a usage error.
  RunOptions noCipher;
  // There is a password and a new password but no cipher settings. The refusal must be a usage
  // error on exactly one line, counted by its single newline, and must name KT3_CIPHER_KEY.
  noCipher.env = {{"KT3_PASSWORD", kPassword}, {"KT3_NEW_PASSWORD", "next"}};
  const RunResult cipher = Run(iota_, {"password", "change"}, noCipher);
  EXPECT_EQ(cipher.exitStatus, 2);
  EXPECT_EQ(std::count(cipher.err.begin(), cipher.err.end(), '\n'), 1) << cipher.err;
  EXPECT_NE(cipher.err.find("KT3_CIPHER_KEY"), std::string::npos) << cipher.err;

  // A receiver heard only by its reports, reporting less often than
  // --timeout-ms allows.
  sim_->SetStatusInterval(gamma_.id, 3000);
  // Reports come every 3000 ms but only 200 ms is allowed, so the run must fail with exit 1 and
  // say that a longer --timeout-ms is needed.
  const RunResult slow = Run(gamma_, {"status", "--timeout-ms", "200"}, RunOptions{});
  // One reporting every 2.5 s needs no option at all, even started just
  // after a report.
  sim_->SetStatusInterval(gamma_.id, 2500);
  // Waiting until a fresh report is counted starts the next run just after a report, which is the
  // worst case. The default timeout must still cover the 2500 ms wait for the next one.
  const std::uint64_t sent = sim_->Counters(gamma_.id).statusReportsSent;
  sim_->WaitForCounters(
      gamma_.id, [sent](const kt3sim::ReceiverCounters& c) { return c.statusReportsSent > sent; },
      std::chrono::milliseconds(4000));
  const RunResult slowByDefault = Run(gamma_, {"status", "--json"}, RunOptions{});
  // Setting the interval back to 200 ms before the checks keeps gamma_ reporting quickly for the
  // tests after this one.
  sim_->SetStatusInterval(gamma_.id, 200);
  EXPECT_EQ(slowByDefault.exitStatus, 0) << slowByDefault.err;
  EXPECT_EQ(slow.exitStatus, 1);
  EXPECT_NE(slow.err.find("reports less often than every 200 ms needs a longer --timeout-ms."),
            std::string::npos)
      << slow.err;
}

// For kinds 12, 4 and 8, the JSON that get prints is fed straight back to set, and a second get
// must equal the first.
TEST_F(Kt3ctl, NetworkAndTuningGetPrintWhatSetTakes) {
  for (const Receiver* r : {&iota_, &gamma_, &upsilon_}) {
    // Each string literal is copied into a std::string so it can be joined with the address in the
    // trace.
    for (const std::string group : {"network", "tuning"}) {
      SCOPED_TRACE(group + " " + r->ip);
      const Json got = Get(*r, {group, "get"});
      ASSERT_FALSE(got.empty());
      Set(*r, group, got);
      EXPECT_EQ(Get(*r, {group, "get"}), got);
    }
  }
  const Json tuning = Get(iota_, {"tuning", "get"});
  // symbolRate is the stored value in ksps divided by 1000, so 30000 ksps reads 30.
  EXPECT_EQ(tuning["symbolRate"].get<double>(), sim_->State(iota_.id).tuning.symbolRateKsps / 1000.0);
  // ordered_json keeps the printed order, so tuningWord must be the first key of kind 8's tuning.
  EXPECT_EQ(Get(upsilon_, {"tuning", "get"}).begin().key(), "tuningWord");
  // gamma's network get reports a listenPort equal to the status port it was added with.
  EXPECT_EQ(Get(gamma_, {"network", "get"})["listenPort"], gamma_.statusPort);
}

TEST_F(Kt3ctl, PidTableRoundTripsAndABadFileSendsNothing) {
  // Round trip of the masks-layout table. Then three bad inputs must be refused and none of them
  // may reach the PID table port.
  Json table = Get(iota_, {"pids", "get"});
  ASSERT_TRUE(table.contains("destinationMasks"));
  table["pids"][0] = 256;
  table["pidTypes"][0] = 2;
  table["destinationMasks"][0] = 0x8000;
  table["destinations"][0] = {{"ip", "239.1.1.1"}, {"port", 5000}};
  Set(iota_, "pids", table);
  const kt3sim::ReceiverState state = sim_->State(iota_.id);
  // The type sits above bit 13 of the PID word: (2 << 13) | 256 = 16384 + 256 = 16640.
  EXPECT_EQ(state.pidTable.pidWords[0], (2 << 13) | 256);
  EXPECT_EQ(state.pidTable.destinations[0], (kt3sim::Destination{{239, 1, 1, 1}, 5000}));
  EXPECT_EQ(Get(iota_, {"pids", "get"}), table);

  const std::uint64_t before = sim_->Counters(iota_.id).Received(kt3sim::kPortPidTable);
  Json bad = table;
  // A PID has 13 bits, so 9000 is beyond 0..8191 and must be refused before anything is sent.
  bad["pids"][3] = 9000;
  const RunResult refused = Run(iota_, {"pids", "set", WriteTempFile("bad.json", bad.dump())});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.err.find("pids[3]: value 9000 is out of range 0..8191"), std::string::npos)
      << refused.err;

  // An unterminated array and a number too large for a double (1e999) are both refused as invalid
  // JSON with exit 2.
  for (const char* broken : {"{\"pids\": [", "{\"pids\": 1e999}"}) {
    const RunResult notJson = Run(iota_, {"pids", "set", WriteTempFile("broken.json", broken)});
    EXPECT_EQ(notJson.exitStatus, 2) << broken;
    EXPECT_NE(notJson.err.find("not valid JSON"), std::string::npos) << notJson.err;
  }

  // A list-layout table does not fit a masks-layout receiver.
  Json list = Get(gamma_, {"pids", "get"});
  // gamma's table uses the list layout, with pidCount and no destinationMasks. Sending it to kind
  // 12 must be refused by name.
  ASSERT_TRUE(list.contains("pidCount"));
  EXPECT_FALSE(list.contains("destinationMasks"));
  const RunResult wrongLayout = Run(iota_, {"pids", "set", WriteTempFile("list.json", list.dump())});
  EXPECT_EQ(wrongLayout.exitStatus, 2);
  EXPECT_NE(wrongLayout.err.find("list layout"), std::string::npos) << wrongLayout.err;

  // The port count is the same as before the three refused sets, so none of them sent a datagram.
  EXPECT_EQ(sim_->Counters(iota_.id).Received(kt3sim::kPortPidTable), before);

  // The JSON allows 32 entries; this receiver holds 16.
  const std::uint64_t olderBefore = sim_->Counters(gamma_.id).Received(kt3sim::kPortPidTable);
  // The JSON form takes up to 32 entries, but gamma holds 16, so pidCount 17 must be refused
  // without touching its PID table port.
  list["pidCount"] = 17;
  const RunResult tooMany =
      Run(gamma_, {"pids", "set", WriteTempFile("many.json", list.dump())}, RunOptions{});
  EXPECT_EQ(tooMany.exitStatus, 2);
  EXPECT_NE(tooMany.err.find("pidCount: value 17 is out of range 0..16"), std::string::npos) << tooMany.err;
  EXPECT_EQ(sim_->Counters(gamma_.id).Received(kt3sim::kPortPidTable), olderBefore);
}

TEST_F(Kt3ctl, PatAndCamPrograms) {
  Json pat = Get(iota_, {"pat", "get"});
  pat["programNumbers"][0] = 5;
  pat["pmtPids"][0] = 0x100;
  // A set file named "-" is read from standard input.
  RunOptions fromStdin = WithPassword();
  fromStdin.stdinText = pat.dump();
  const RunResult set = Run(iota_, {"pat", "set", "-"}, fromStdin);
  ASSERT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_EQ(sim_->State(iota_.id).pat.programNumbers[0], 5);
  EXPECT_EQ(Get(iota_, {"pat", "get"}), pat);

  Json cam = Get(iota_, {"cam", "get"});
  cam["camPrograms"][0] = 10;
  cam["camPrograms"][1] = 20;
  Set(iota_, "cam", cam);
  const Json camBack = Get(iota_, {"cam", "get"});
  EXPECT_EQ(camBack["camPrograms"], cam["camPrograms"]);

  // The watchdog is set and read back. 65536 is one past the 0..65535 range and must give exit 2.
  ASSERT_EQ(Run(iota_, {"cam", "watchdog", "30"}).exitStatus, 0);
  EXPECT_EQ(Get(iota_, {"cam", "watchdog"}), (Json{{"watchdog", 30}}));
  EXPECT_EQ(Run(iota_, {"cam", "watchdog", "65536"}).exitStatus, 2);
  ASSERT_EQ(Run(iota_, {"cam", "reset"}).exitStatus, 0);
  // This is the only cam reset in the suite, so the count must be exactly 1.
  EXPECT_EQ(sim_->State(iota_.id).cam.resets, 1u);
}

TEST_F(Kt3ctl, FixedKeysRemapAndTraps) {
  // Fixed keys on kind 13, then remap on kind 15 and traps on kind 12. Each is set from its own
  // get and checked in the simulator or by reading it back.
  Json keys = Get(lambda_, {"keys", "get"});
  keys["keys"][0] = "0123456789ABCDEF";
  keys["keyParities"][0] = 1;
  keys["keyPids"][0] = 100;
  Set(lambda_, "keys", keys);
  // The parity sits at bit 13 of the PID word, so parity 1 and PID 100 give 0x2000 | 100 = 8292.
  // The 16 hex digits become the 8 key bytes in order.
  const kt3sim::FixedKeyEntry entry = sim_->State(lambda_.id).fixedKeys[0];
  EXPECT_EQ(entry.pidWord, 0x2000 | 100);
  EXPECT_EQ(entry.key, (std::array<std::uint8_t, 8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));

  // Without the cipher settings the write is refused before anything is sent.
  const std::uint64_t before = sim_->Counters(lambda_.id).Received(kt3sim::kPortFixedKeys);
  // The password is given but the cipher is not. The key write must stop before anything reaches
  // the fixed keys port.
  RunOptions noCipher;
  noCipher.env = {{"KT3_PASSWORD", kPassword}};
  const RunResult refused = Run(lambda_, {"keys", "set", WriteTempFile("keys.json", keys.dump())}, noCipher);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.err.rfind("kt3ctl: the cipher settings are missing", 0), 0u) << refused.err;
  EXPECT_EQ(sim_->Counters(lambda_.id).Received(kt3sim::kPortFixedKeys), before);

  Json remap = Get(sigma_, {"remap", "get"});
  remap["remapEnabled"] = 1;
  remap["rules"][0] = {{"action", 2},
                       {"ttl", 64},
                       {"originalIp", "10.0.0.1"},
                       {"newIp", "192.168.0.1"},
                       {"mask", "255.255.255.255"}};
  Set(sigma_, "remap", remap);
  EXPECT_EQ(sim_->State(sigma_.id).ipRemap.rules[0].ttl, 64);
  EXPECT_EQ(Get(sigma_, {"remap", "get"}), remap);

  Json traps = Get(iota_, {"traps", "get"});
  traps["trapIp"] = "127.0.0.1";
  traps["trapPort"] = 162;
  traps["dataLockTrap"] = 1;
  traps["tsUncorrectablesThreshold"] = 100000;
  Set(iota_, "traps", traps);
  EXPECT_EQ(Get(iota_, {"traps", "get"}), traps);
}

TEST_F(Kt3ctl, TuningAndNetwork) {
  // A full tuning in the JSON form that kind 12 takes.
  const Json tuning = {{"lbandFrequency", 1100.5},
                       {"symbolRate", 30},
                       {"lnbPower", 1},
                       {"bandHigh", 0},
                       {"polarizationHorizontal", 1},
                       {"highVoltage", 0},
                       {"longLineCompensation", 0},
                       {"lowVoltage", 0},
                       {"tone44kHz", 0},
                       {"loFrequency", 9750}};
  Set(iota_, "tuning", tuning);
  // lbandFrequency is stored in tenths: 1100.5 becomes 11005. symbolRate 30 is stored as 30000
  // ksps.
  EXPECT_EQ(sim_->State(iota_.id).tuning.symbolRateKsps, 30000);
  EXPECT_EQ(sim_->State(iota_.id).tuning.lbandFrequency, 11005);
  // Kind 12 does not take the tuning-word form, so this is a usage error with exit 2.
  const RunResult wordForm =
      Run(iota_, {"tuning", "set", WriteTempFile("word.json", R"({"tuningWord": 5})")});
  EXPECT_EQ(wordForm.exitStatus, 2) << wordForm.err;

  const Json network = {{"statusDestinationIp", "127.0.0.1"},
                        {"subnetMask", "255.0.0.0"},
                        {"defaultGateway", "127.0.0.1"},
                        {"statusDestinationPort", 6516},
                        {"receiverIp", "127.0.0.2"},
                        {"listenPort", 6516},
                        {"igmpFilter", 1}};
  Set(iota_, "network", network);
  const kt3sim::NetworkState state = sim_->State(iota_.id).network;
  EXPECT_EQ(state.defaultGateway, (kt3sim::Ipv4{127, 0, 0, 1}));
  // igmpFilter 1 appears as bit 0x04 of networkFlags.
  EXPECT_EQ(state.networkFlags & 0x04, 0x04);
}

TEST_F(Kt3ctl, WrongMissingPasswordSilentReceiverUnsupportedKind) {
  // A wrong password gives error 0x1025, and the message must say so. The simulator counts the
  // signature failure.
  const RunResult wrong = Run(iota_, {"pat", "get"}, WithPassword("wrong"));
  EXPECT_EQ(wrong.exitStatus, 1);
  EXPECT_EQ(wrong.err.rfind("kt3ctl: error 0x1025: ", 0), 0u) << wrong.err;
  EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
  EXPECT_GT(sim_->Counters(iota_.id).digestFailures, 0u);

  // A signed command with no password at all is a usage error that names KT3_PASSWORD.
  const RunResult none = Run(iota_, {"pids", "get"}, RunOptions{});
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_NE(none.err.find("KT3_PASSWORD"), std::string::npos) << none.err;

  const RunResult silent =
      RunKt3ctl({"status", "--ip", "127.0.0.9", "--timeout-ms", "1000", "--bind-address", "127.0.0.1"});
  EXPECT_EQ(silent.exitStatus, 1);
  EXPECT_NE(silent.err.find("127.0.0.9 not opened"), std::string::npos) << silent.err;

  // Kind 15 has no PAT. get fails with error 2, and set fails with error -1.
  const RunResult noPat = Run(sigma_, {"pat", "get"});
  EXPECT_EQ(noPat.exitStatus, 1);
  EXPECT_EQ(noPat.err.rfind("kt3ctl: error 2: ", 0), 0u) << noPat.err;
  const RunResult refusedPat =
      Run(sigma_, {"pat", "set", WriteTempFile("pat.json", Get(iota_, {"pat", "get"}).dump())});
  EXPECT_EQ(refusedPat.exitStatus, 1);
  EXPECT_EQ(refusedPat.err.rfind("kt3ctl: error -1: ", 0), 0u) << refusedPat.err;

  // The password is never an argument.
  EXPECT_EQ(Run(iota_, {"pids", "get", "--password", kPassword}).exitStatus, 2);
  // A group named with no subcommand is a usage error.
  EXPECT_EQ(RunKt3ctl({"pids"}).exitStatus, 2);
}

TEST_F(Kt3ctl, TraceShowsEveryDatagram) {
  // With --trace, both the sent and the received datagram on gamma's port 6519 show on stderr.
  const RunResult traced = Run(gamma_, {"pids", "get", "--trace"}, RunOptions{});
  ASSERT_EQ(traced.exitStatus, 0) << traced.err;
  EXPECT_NE(traced.err.find(" sent 127.0.0.5:6519 "), std::string::npos) << traced.err;
  EXPECT_NE(traced.err.find(" recv 127.0.0.5:6519 "), std::string::npos) << traced.err;
}

// A word above 32767 reads back as written, not as a negative number.
TEST_F(Kt3ctl, TuningWordIsUnsigned) {
  // Kind 8 takes a bare tuning word. Both the JSON and the text status must read back 40000.
  const RunResult set =
      Run(upsilon_, {"tuning", "set", WriteTempFile("word.json", R"({"tuningWord": 40000})")});
  ASSERT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_EQ(Get(upsilon_, {"status"})["tuningWord"], 40000);
  const RunResult text = Run(upsilon_, {"status"});
  EXPECT_NE(text.out.find("Tuning word: 40000\n"), std::string::npos) << text.out;
}

// What the kind's rules change in the sent table is said at once, not found
// at the next get.
TEST_F(Kt3ctl, PidsSetSaysWhatTheKindsRulesChanged) {
  // Kind 15 forwards MPE only. A PID sent with type 2 and a mask comes back with type 1 and mask
  // 0, and the change is noted on stderr.
  Json mpeOnly = Get(sigma_, {"pids", "get"});
  mpeOnly["pids"][0] = 300;
  mpeOnly["pidTypes"][0] = 2;
  mpeOnly["destinationMasks"][0] = 0x8000;
  const RunResult sigma = Run(sigma_, {"pids", "set", WriteTempFile("sigma.json", mpeOnly.dump())});
  ASSERT_EQ(sigma.exitStatus, 0) << sigma.err;
  EXPECT_NE(sigma.err.find("pidTypes[0]: 2 -> 1"), std::string::npos) << sigma.err;
  EXPECT_NE(sigma.err.find("destinationMasks[0]: 32768 -> 0"), std::string::npos) << sigma.err;
  EXPECT_EQ(Get(sigma_, {"pids", "get"})["pidTypes"][0], 1);

  // On kind 12, a stream entry with mask 1 comes back with mask 32768. Its type is left alone, so
  // no pidTypes note may appear.
  Json stream = Get(iota_, {"pids", "get"});
  stream["pids"][0] = 0;
  stream["pidTypes"][0] = 3;
  stream["destinationMasks"][0] = 1;
  const RunResult iota = Run(iota_, {"pids", "set", WriteTempFile("stream.json", stream.dump())});
  ASSERT_EQ(iota.exitStatus, 0) << iota.err;
  EXPECT_NE(iota.err.find("destinationMasks[0]: 1 -> 32768"), std::string::npos) << iota.err;
  EXPECT_EQ(iota.err.find("pidTypes"), std::string::npos) << iota.err;

  // The list layout moves type 0 to 1.
  Json list = Get(gamma_, {"pids", "get"});
  list["pids"][0] = 400;
  list["pidTypes"][0] = 0;
  list["pidCount"] = 1;
  const RunResult gamma = Run(gamma_, {"pids", "set", WriteTempFile("list.json", list.dump())}, RunOptions{});
  ASSERT_EQ(gamma.exitStatus, 0) << gamma.err;
  EXPECT_NE(gamma.err.find("pidTypes[0]: 0 -> 1"), std::string::npos) << gamma.err;

  // A table the rules leave alone gets no note.
  const RunResult again =
      Run(gamma_, {"pids", "set", WriteTempFile("list2.json", Get(gamma_, {"pids", "get"}).dump())},
          RunOptions{});
  // The table just read back already satisfies the kind's rules, so stderr must be empty.
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.err, "");
}

// The receiver took the write, but its answer never came or came back
// changed: the message says just that, instead of a bare code or blaming the
// password.
TEST_F(Kt3ctl, AnUnconfirmedWriteIsReportedAsSuch) {
  // Two faults: every reply dropped, and every echo corrupted. Each must be reported as an
  // unconfirmed write with its own code, never as a password problem.
  kt3sim::ReceiverFaults silent;
  silent.dropReplyFraction = 1;
  kt3sim::ReceiverFaults garbled;
  garbled.corruptEchoes = -1;
  const struct {
    const char* what;
    kt3sim::ReceiverFaults faults;
    const char* code;
  } cases[] = {{"no answer", silent, "error 0x1025"}, {"corrupted echo", garbled, "error 0x1027"}};
  // program is incremented before each case, so each set writes a new number, 4322 then 4323. The
  // state check can then tell that the write was taken.
  std::uint16_t program = 4321;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json pat = Get(iota_, {"pat", "get"});
    pat["programNumbers"][1] = ++program;
    sim_->SetFaults(iota_.id, c.faults);
    const RunResult set = Run(iota_, {"pat", "set", WriteTempFile("pat.json", pat.dump())});
    // Faults are cleared right after the run and before the checks, so iota_ is healthy again for
    // later cases and tests.
    sim_->SetFaults(iota_.id, kt3sim::ReceiverFaults{});
    EXPECT_EQ(set.exitStatus, 1);
    EXPECT_NE(set.err.find(std::string("kt3ctl: ") + c.code), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("No confirmation came from the receiver. It may have taken the change"),
              std::string::npos)
        << set.err;
    EXPECT_EQ(set.err.find("did not answer"), std::string::npos) << set.err;
    // The simulator holds the new number, so the receiver took the write even though its answer
    // was lost or changed.
    EXPECT_EQ(sim_->State(iota_.id).pat.programNumbers[1], program);
  }

  // An echo-confirmed write whose echo came back changed.
  Json traps = Get(iota_, {"traps", "get"});
  // traps is an echo-confirmed write, so a corrupted echo gives error 0x2007 instead of 0x1027,
  // and the port is still stored.
  traps["trapPort"] = 1620;
  sim_->SetFaults(iota_.id, garbled);
  const RunResult set = Run(iota_, {"traps", "set", WriteTempFile("traps.json", traps.dump())});
  sim_->SetFaults(iota_.id, kt3sim::ReceiverFaults{});
  EXPECT_EQ(set.exitStatus, 1);
  EXPECT_EQ(set.err.rfind("kt3ctl: error 0x2007", 0), 0u) << set.err;
  EXPECT_NE(set.err.find("No confirmation came from the receiver. It may have taken the change"),
            std::string::npos)
      << set.err;
  EXPECT_EQ(sim_->State(iota_.id).traps.trapPort, 1620);
}

TEST_F(Kt3ctl, AMacOutsideTheReceiversRangeOrAForeignBindAddressIsRefused) {
  // The dashed MAC lies outside the receivers' range and is refused with exit 2. The colon form of
  // iota's own MAC is accepted below.
  const RunResult mac = Run(iota_, {"status", "--mac", "02-A7-3D-00-00-02"});
  EXPECT_EQ(mac.exitStatus, 2);
  EXPECT_NE(mac.err.find("--mac 02-A7-3D-00-00-02 is not a receiver's address"), std::string::npos)
      << mac.err;
  // 192.0.2.1 is reserved for documentation: never an address of this host.
  const RunResult bind = RunKt3ctl({"status", "--ip", iota_.ip, "--bind-address", "192.0.2.1"});
  // A bind address this host does not hold is a usage error, found before anything is sent.
  EXPECT_EQ(bind.exitStatus, 2);
  EXPECT_NE(bind.err.find("--bind-address 192.0.2.1 is not an address of this host"), std::string::npos)
      << bind.err;
  EXPECT_EQ(Run(iota_, {"status", "--mac", "02:A7:3C:00:00:02"}).exitStatus, 0);
}

// Settings that cannot work are refused before anything is sent, with exit
// status 2: a receiver address that names no single receiver, key and
// password files that cannot be used.
TEST_F(Kt3ctl, UnusableAddressesAndFilesAreUsageErrors) {
  // Each of these addresses is refused with exit 2. The message is checked as a prefix of stderr,
  // and the 300 ms timeout bounds the run.
  const struct {
    std::string ip;
    std::string message;
  } addresses[] = {
      {"", "--ip: empty; give the receiver's address A.B.C.D, or leave --ip out"},
      {"255.255.255.255", "--ip: 255.255.255.255 is the broadcast address"},
      {"0.0.0.0", "--ip: 0.0.0.0 is not an address a receiver can have"},
      {"224.0.0.1", "--ip: 224.0.0.1 is a multicast address"},
      {"239.255.255.250", "--ip: 239.255.255.250 is a multicast address"},
  };
  for (const auto& a : addresses) {
    const RunResult run =
        RunKt3ctl({"status", "--ip", a.ip, "--bind-address", "127.0.0.1", "--timeout-ms", "300"});
    EXPECT_EQ(run.exitStatus, 2) << a.ip;
    EXPECT_EQ(run.err.rfind("kt3ctl: " + a.message, 0), 0u) << run.err;
  }

  // Writes a temp file and sets its mode. 0644 leaves it readable by others; 0600 keeps it to the
  // owner.
  const auto privateFile = [](const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = WriteTempFile(name, text);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  RunOptions sharedKey;
  // Key file permissions are checked before use. Mode 0644 lets other users read it, so the
  // password change is refused with exit 2.
  sharedKey.env = {{"KT3_PASSWORD", kPassword},
                   {"KT3_NEW_PASSWORD", "fresh2"},
                   {"KT3_KEY_FILE", privateFile("shared.key",
                                                std::string("KT3_CIPHER_KEY=") + kCipherKeyHex +
                                                    "\nKT3_CIPHER_INCREMENT=" + kCipherIncrementHex + "\n",
                                                0644)}};
  const RunResult change = Run(epsilon_, {"password", "change"}, sharedKey);
  EXPECT_EQ(change.exitStatus, 2) << change.err;
  EXPECT_NE(change.err.find("may be read or written by other users"), std::string::npos) << change.err;

  RunOptions noPassword;
  // An empty password file and a file whose first line is empty get different messages. The first
  // joins with a space ("… is empty"), the second with a colon.
  for (const auto& [text, message] : {std::pair<std::string, std::string>{"", "is empty"},
                                      {"\nsecret\n", "its first line, the password, is empty"}}) {
    const std::string file = privateFile("password", text, 0600);
    const RunResult get = Run(iota_, {"pat", "get", "--password-file", file}, noPassword);
    EXPECT_EQ(get.exitStatus, 2) << get.err;
    // noPassword is empty, so the password can only come from --password-file.
    EXPECT_EQ(get.err, "kt3ctl: password file " + file + (message == "is empty" ? " " : ": ") + message + "\n");
  }
}

// Datagrams from the receiver's own address to its status port that are not
// status reports.
void SendStrays(const Receiver& r, int count, std::chrono::milliseconds period) {
  // A datagram socket is bound to the receiver's own address, so each datagram arrives from the
  // source kt3ctl expects reports from. Any 127.x address is local on loopback.
  const int stray = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, r.ip.c_str(), &from.sin_addr);
  ASSERT_EQ(::bind(stray, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The strays go to the status port, where kt3ctl listens for this receiver's reports.
  to.sin_port = htons(r.statusPort);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // sizeof junk includes the terminating NUL, so each datagram carries it.
  const char junk[] = "not a status report";
  // count datagrams spaced by period. For example, 20 × 50 ms covers about 1 s of the opening run.
  for (int i = 0; i < count; ++i) {
    ::sendto(stray, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(period);
  }
  ::close(stray);
}

// The library gives up at the first datagram from the receiver's address that
// is not a status report; kt3ctl tries again within its --timeout-ms.
TEST_F(Kt3ctl, OneStrayDatagramDoesNotDefeatOpening) {
  // Reports are stopped, so only strays arrive while kt3ctl opens. The run is on its own thread so
  // the strays can be sent during it.
  kt3sim::ReceiverFaults quiet;
  quiet.statusStopped = true;
  sim_->SetFaults(upsilon_.id, quiet);
  RunResult opened;
  std::thread run([&] { opened = Run(upsilon_, {"status", "--timeout-ms", "6000"}); });

  SendStrays(upsilon_, 20, std::chrono::milliseconds(50));
  // Once the strays are sent, reports resume. Within 6000 ms the run must still open the receiver
  // and exit 0.
  sim_->SetFaults(upsilon_.id, kt3sim::ReceiverFaults{});
  run.join();
  EXPECT_EQ(opened.exitStatus, 0) << opened.err;
}

// Last of the suite: the receiver takes a new password and then reboots.
TEST_F(Kt3ctl, PasswordChangeThenReboot) {
  // Runs last, because it changes epsilon_'s password from the suite's.
  RunOptions change = WithPassword();
  change.env["KT3_NEW_PASSWORD"] = "longerthan8";
  // Eleven characters is refused as a usage error before anything is sent.
  EXPECT_EQ(Run(epsilon_, {"password", "change"}, change).exitStatus, 2);

  change.env["KT3_NEW_PASSWORD"] = "fresh1";
  const RunResult changed = Run(epsilon_, {"password", "change"}, change);
  ASSERT_EQ(changed.exitStatus, 0) << changed.err;
  EXPECT_EQ(sim_->State(epsilon_.id).password, kt3sim::PasswordFromText("fresh1"));
  // Neither the new password nor the old one may appear in stdout or stderr.
  for (const std::string& text : {changed.out, changed.err}) {
    EXPECT_EQ(text.find("fresh1"), std::string::npos);
    EXPECT_EQ(text.find(kPassword), std::string::npos);
  }
  // The reboot is signed with the new password. Its success and the reboot count of 1 show the
  // receiver took the change.
  EXPECT_EQ(Run(epsilon_, {"reboot"}, WithPassword("fresh1")).exitStatus, 0);
  EXPECT_EQ(sim_->State(epsilon_.id).reboots, 1u);
}

}  // namespace
}  // namespace kt3::cli::testing
