// SPDX-License-Identifier: Apache-2.0
// kt3ctl on several receivers at once, and beside a program that listens on
// the status port: every receiver gets its own result in the order given, a
// failure names its receiver and code, usage errors send nothing, and a
// listener on this host keeps every report while kt3ctl commands run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kt3sim/simulator.h"
#include "run_kt3ctl.h"
#include "sim_receivers.h"

namespace kt3::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPassword = kt3sim::testing::kTestPassword;

class Kt3ctlFleet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Some sixty simulated receivers hold a dozen sockets each in this process.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    kt3sim::SimulatorConfig config;
    config.cipher = kt3sim::testing::Kt3ctlCipher();
    sim_ = new kt3sim::Simulator(config);
    // Mixed kinds on one status port: the older ones are heard there, side
    // by side in one kt3ctl process.
    iota_ = Add(12, 2);
    gamma_ = Add(4, 3);
    delta_ = Add(6, 4);
    strangerSigma_ = Add(15, 5, "another");  // refuses our password
    lambda_ = Add(13, 7);
    sigma_ = Add(15, 8);
    secondIota_ = Add(12, 9);
    // Reports the MAC address of 127.0.0.2, as a cloned or misconfigured receiver would.
    auto twin = kt3sim::testing::LoopbackReceiver(12, 10, 6516, kPassword);
    twin.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 2};
    twin_ = sim_->AddReceiver(twin);
    // They answer status requests and send no periodic reports, which would
    // crowd the status port of the listener test.
    for (std::uint8_t host = kFirstOfMany; host < kFirstOfMany + kMany; ++host) {
      auto rx = kt3sim::testing::LoopbackReceiver(12, host, 6516, kPassword);
      rx.statusIntervalMs = 0;
      many_.push_back(sim_->AddReceiver(rx));
    }
    sim_->Start();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  static kt3sim::ReceiverId Add(std::uint16_t kind, std::uint8_t lastOctet,
                                const std::string& password = kPassword) {
    return sim_->AddReceiver(kt3sim::testing::LoopbackReceiver(kind, lastOctet, 6516, password));
  }

  static RunOptions WithPassword() {
    RunOptions options;
    options.env = {{"KT3_PASSWORD", kPassword},
                   {"KT3_CIPHER_KEY", kt3sim::testing::kCipherKeyHex},
                   {"KT3_CIPHER_INCREMENT", kt3sim::testing::kCipherIncrementHex}};
    return options;
  }

  static RunResult Run(std::vector<std::string> args, const RunOptions& options = WithPassword()) {
    args.insert(args.end(), {"--bind-address", "127.0.0.1", "--timeout-ms", "1500"});
    return RunKt3ctl(args, options);
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static inline kt3sim::Simulator* sim_ = nullptr;
  // A run of Iotas at 127.0.0.20 and on, for what needs many receivers.
  static constexpr std::uint8_t kFirstOfMany = 20;
  static constexpr std::uint8_t kMany = 48;
  static std::vector<std::string> Many(std::size_t count) {
    std::vector<std::string> ips;
    for (std::size_t i = 0; i < count; ++i) ips.push_back("127.0.0." + std::to_string(kFirstOfMany + i));
    return ips;
  }
  static std::string Joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : separator) + w;
    return text;
  }
  static std::uint64_t StatusRequests(kt3sim::ReceiverId id) {
    return sim_->Counters(id).Received(kt3sim::kPortStatusRequest);
  }

  static inline kt3sim::ReceiverId iota_, gamma_, delta_, strangerSigma_, lambda_, sigma_, secondIota_, twin_;
  static inline std::vector<kt3sim::ReceiverId> many_;
};

// 127.0.0.6 is silent: no receiver has that address.
TEST_F(Kt3ctlFleet, EachReceiverHasItsOwnResultInTheOrderGiven) {
  const RunResult r =
      Run({"pids", "get", "--json", "--ip", "127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const std::vector<std::string> ips = {"127.0.0.2", "127.0.0.3", "127.0.0.4",
                                        "127.0.0.5", "127.0.0.6", "127.0.0.7"};
  const std::vector<bool> ok = {true, true, true, false, false, true};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json line = Json::parse(lines[i]);
    EXPECT_EQ(line["ip"], ips[i]);
    EXPECT_EQ(line["ok"], ok[i]) << lines[i];
    if (ok[i]) {
      EXPECT_TRUE(line["result"].is_object()) << lines[i];
      EXPECT_FALSE(line.contains("error"));
    } else {
      EXPECT_FALSE(line.contains("result"));
      EXPECT_TRUE(line["error"]["code"].is_number_integer()) << lines[i];
    }
  }
  const Json refused = Json::parse(lines[3])["error"];
  EXPECT_NE(refused["message"].get<std::string>().find("password"), std::string::npos) << refused;
  const Json silent = Json::parse(lines[4])["error"];
  EXPECT_EQ(silent["code"], 0x3006);
  EXPECT_NE(silent["message"].get<std::string>().find("--timeout-ms"), std::string::npos) << silent;
  EXPECT_NE(r.err.find("6 receivers: 4 succeeded, 2 failed (127.0.0.5, 127.0.0.6)"), std::string::npos)
      << r.err;
}

TEST_F(Kt3ctlFleet, ReceiverFileInTextForm) {
  const std::string file = WriteTempFile("receivers.txt",
                                         "# PAT receivers\n"
                                         "127.0.0.7   02:A7:3C:00:00:07  6516   # lambda\n"
                                         "\n"
                                         "   127.0.0.2 02-A7-3C-00-00-02\n");
  const RunResult r = Run({"pat", "get", "--receivers", file});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].rfind("127.0.0.7  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("127.0.0.2  ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("programs"), std::string::npos) << lines[1];
  EXPECT_NE(r.err.find("2 receivers: 2 succeeded, 0 failed"), std::string::npos) << r.err;

  // A MAC address that is not the receiver's fails that receiver only, and
  // is named as what it is: the receiver did answer.
  const RunResult wrongMac = Run({"pat", "get", "--receivers", "-"}, [] {
    RunOptions o = WithPassword();
    o.stdinText = "127.0.0.2 02:A7:3C:00:00:99\n127.0.0.7\n";
    return o;
  }());
  EXPECT_EQ(wrongMac.exitStatus, 1) << wrongMac.err;
  EXPECT_EQ(Lines(wrongMac.out).size(), 2u);
  EXPECT_NE(wrongMac.out.find("127.0.0.2  failed: 127.0.0.2 answered, but its MAC address is 02:A7:3C:00:00:02, "
                              "not 02:A7:3C:00:00:99"),
            std::string::npos)
      << wrongMac.out;
  const RunResult one = Run({"pat", "get", "--ip", "127.0.0.2", "--mac", "02:A7:3C:00:00:99"});
  EXPECT_EQ(one.exitStatus, 1);
  EXPECT_EQ(one.err,
            "kt3ctl: 127.0.0.2 answered, but its MAC address is 02:A7:3C:00:00:02, not 02:A7:3C:00:00:99\n");
}

// What discover prints (text or --json) is a receivers file; the kind it
// names spares the status request of a kind that cannot answer it.
TEST_F(Kt3ctlFleet, DiscoveryFormsAreReceiverFiles) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"text", "127.0.0.2  02:A7:3C:00:00:02  6516  # kind 12 KT3 Iota\n"
               "127.0.0.4  02:A7:3C:00:00:04  6516  # kind 6 KT3 Delta\n"},
      {"json", R"([{"ip":"127.0.0.2","mac":"02:A7:3C:00:00:02","statusPort":6516,"kind":12,"kindName":"KT3 Iota"},
                  {"ip":"127.0.0.4","mac":"02:A7:3C:00:00:04","statusPort":6516,"kind":6,"kindName":"KT3 Delta"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t deltaAsked = StatusRequests(delta_);
    const RunResult r = Run({"status", "--receivers", WriteTempFile("found.txt", c.text)});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[1].rfind("127.0.0.2  ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("127.0.0.4  ", 0), 0u) << lines[2];
    EXPECT_EQ(StatusRequests(delta_), deltaAsked);
  }
  const RunResult bad = Run({"status", "--receivers", WriteTempFile("found.json", R"([{"ip":"127.0.0.2","mac":7}])")});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_NE(bad.err.find("entry 0: mac"), std::string::npos) << bad.err;
}

// For people: a table for status, a short line for the other reads; the
// whole record stays in --json.
TEST_F(Kt3ctlFleet, TextIsATableOrOneShortLinePerReceiver) {
  const RunResult status = Run({"status", "--ip", "127.0.0.2,127.0.0.3,127.0.0.6,127.0.0.7"});
  EXPECT_EQ(status.exitStatus, 1) << status.err;
  const std::vector<std::string> rows = Lines(status.out);
  ASSERT_EQ(rows.size(), 5u) << status.out;
  EXPECT_EQ(rows[0], "address          kind        carrier  data    signal    vber       uncorrectables");
  EXPECT_EQ(rows[1].rfind("127.0.0.2        KT3 Iota    locked   locked  ", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("127.0.0.3        KT3 Gamma   ", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind("127.0.0.6        failed: ", 0), 0u) << rows[3];
  EXPECT_EQ(rows[4].rfind("127.0.0.7        KT3 Lambda  ", 0), 0u) << rows[4];

  const RunResult chosen =
      Run({"status", "--output", "kind,address,symbolRate", "--ip", "127.0.0.2,127.0.0.7"});
  EXPECT_EQ(chosen.exitStatus, 0) << chosen.err;
  const std::vector<std::string> columns = Lines(chosen.out);
  ASSERT_EQ(columns.size(), 3u) << chosen.out;
  EXPECT_EQ(columns[0], "kind        address          symbolRate");
  EXPECT_EQ(columns[1].rfind("KT3 Iota    127.0.0.2        ", 0), 0u) << columns[1];

  struct Read {
    std::vector<std::string> command;
    std::string first;  // how the first receiver's line starts
  } reads[] = {
      {{"pat", "get"}, "127.0.0.2  "},
      {{"pids", "get"}, "127.0.0.2  "},
      {{"network", "get"}, "127.0.0.2  address 127.0.0.2, mask "},
      {{"tuning", "get"}, "127.0.0.2  "},
      {{"cam", "get"}, "127.0.0.2  "},
  };
  for (const Read& read : reads) {
    std::vector<std::string> args = read.command;
    args.insert(args.end(), {"--ip", "127.0.0.2,127.0.0.9"});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 0) << read.command[0] << ": " << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind(read.first, 0), 0u) << lines[0];
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 120u) << line;
      EXPECT_EQ(line.find("; "), std::string::npos) << line;
    }
  }
}

// get --json on several receivers gives each its own record; the matching
// set takes that file and gives each receiver its own again.
TEST_F(Kt3ctlFleet, WhatGetPrintedForSeveralIsWhatSetTakes) {
  sim_->Modify(iota_, [](kt3sim::ReceiverState& s) {
    s.pat.programNumbers[0] = 21;
    s.pat.pmtPids[0] = 0x210;
  });
  sim_->Modify(secondIota_, [](kt3sim::ReceiverState& s) {
    s.pat.programNumbers[0] = 91;
    s.pat.pmtPids[0] = 0x910;
  });
  const RunResult got = Run({"pat", "get", "--json", "--ip", "127.0.0.2,127.0.0.9"});
  ASSERT_EQ(got.exitStatus, 0) << got.err;
  const std::string file = WriteTempFile("pats.ndjson", got.out);
  for (const kt3sim::ReceiverId id : {iota_, secondIota_}) {
    sim_->Modify(id, [](kt3sim::ReceiverState& s) { s.pat.programNumbers[0] = 5; });
  }
  // In the other order: each receiver is matched by its address.
  const RunResult set = Run({"pat", "set", file, "--ip", "127.0.0.9,127.0.0.2"});
  EXPECT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_EQ(sim_->State(iota_).pat.programNumbers[0], 21);
  EXPECT_EQ(sim_->State(secondIota_).pat.programNumbers[0], 91);
  EXPECT_EQ(sim_->State(secondIota_).pat.pmtPids[0], 0x910);

  // A receiver the file has no record for: refused once, nothing sent.
  const std::uint64_t asked = StatusRequests(iota_);
  const RunResult missing = Run({"pat", "set", file, "--ip", "127.0.0.2,127.0.0.7"});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.err, "kt3ctl: " + file + ": no record for 127.0.0.7\nkt3ctl: 2 receivers: none contacted\n");
  EXPECT_TRUE(missing.out.empty()) << missing.out;
  EXPECT_EQ(StatusRequests(iota_), asked);
}

// What can be known before a receiver is contacted is said once, and then
// no receiver is contacted at all.
TEST_F(Kt3ctlFleet, CheckedOnceBeforeAnyReceiverIsContacted) {
  const std::string base = std::filesystem::path(WriteTempFile("fleet-checks", "")).parent_path();
  const std::string absent = base + "/absent-folder";
  std::filesystem::remove_all(absent);
  const std::string bad = WriteTempFile("bad-pat.json", R"({"programNumbers":[1,2,3],"pmtPids":"x"})");
  struct Case {
    std::vector<std::string> args;
    std::string first;  // the one error line
  } cases[] = {
      {{"config", "save", "--output-dir", absent}, "kt3ctl: --output-dir " + absent + ": No such file or directory"},
      {{"config", "save", "--output-dir", bad}, "kt3ctl: --output-dir " + bad + ": not a folder"},
      {{"pat", "set", bad}, "kt3ctl: " + bad + ": programNumbers"},
      {{"config", "load", base + "/nosuch.xml"}, "kt3ctl: cannot read " + base + "/nosuch.xml: No such file or directory"},
  };
  const std::uint64_t asked = StatusRequests(iota_) + StatusRequests(lambda_);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--ip", "127.0.0.2,127.0.0.7"});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind(c.first, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "kt3ctl: 2 receivers: none contacted");
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(StatusRequests(iota_) + StatusRequests(lambda_), asked);

  const std::string made = absent + "/and/below";
  const RunResult mkdir = Run({"config", "save", "--output-dir", made, "--mkdir", "--ip", "127.0.0.2,127.0.0.9"});
  EXPECT_EQ(mkdir.exitStatus, 0) << mkdir.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(made + "/02-A7-3C-00-00-09.xml"));
  std::filesystem::remove_all(absent);
}

// Two receivers reporting one MAC address would share a backup file: the
// second is refused and names the first, and one file holds one receiver.
TEST_F(Kt3ctlFleet, TwoReceiversWithOneMacDoNotShareABackup) {
  const std::string dir = std::filesystem::path(WriteTempFile("twins-marker", "")).parent_path() / "twins";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const RunResult r = Run({"config", "save", "--output-dir", dir, "--jobs", "1", "--ip", "127.0.0.2,127.0.0.10"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "127.0.0.2  Configuration saved to " + dir + "/02-A7-3C-00-00-02.xml.");
  EXPECT_EQ(lines[1], "127.0.0.10  failed: not saved: this receiver reports the MAC address 02:A7:3C:00:00:02, "
                      "as 127.0.0.2 does, and its backup would replace that one's " + dir +
                      "/02-A7-3C-00-00-02.xml");
  EXPECT_NE(r.err.find("2 receivers: 1 succeeded, 1 failed (127.0.0.10)"), std::string::npos) << r.err;
}

// Lines a command prints on the way (here what a kind's rules changed) carry
// their receiver's address, each receiver's together.
TEST_F(Kt3ctlFleet, NotesOnTheWayCarryTheirReceiversAddress) {
  // The whole stream goes to the first destination on an Iota, whatever
  // the file's mask says, and kt3ctl says so.
  const RunResult got = Run({"pids", "get", "--json", "--ip", "127.0.0.2"});
  ASSERT_EQ(got.exitStatus, 0) << got.err;
  Json table = Json::parse(got.out);
  table["pids"][0] = 0;
  table["pidTypes"][0] = 3;
  table["destinationMasks"][0] = 1;
  const RunResult set =
      Run({"pids", "set", WriteTempFile("pids-rules.json", table.dump()), "--ip", "127.0.0.2,127.0.0.9"});
  EXPECT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_NE(set.err.find("127.0.0.9    destinationMasks[0]: 1 -> 32768"), std::string::npos) << set.err;
  for (const std::string& line : Lines(set.err)) {
    if (line.rfind("kt3ctl: ", 0) == 0) continue;
    EXPECT_TRUE(line.rfind("127.0.0.2  ", 0) == 0 || line.rfind("127.0.0.9  ", 0) == 0) << line;
  }
}

// A status request whose answer is lost is asked again before kt3ctl
// listens on the status port (taking its reports from other programs).
TEST_F(Kt3ctlFleet, ALostStatusAnswerIsAskedAgain) {
  for (const int lost : {1, 2}) {
    SCOPED_TRACE(lost);
    kt3sim::ReceiverFaults faults;
    faults.lostStatusAnswers = lost;
    sim_->SetFaults(lambda_, faults);
    const std::uint64_t asked = StatusRequests(lambda_);
    const RunResult r = Run({"pat", "get", "--ip", "127.0.0.7"});
    sim_->ClearFaults(lambda_);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_GE(StatusRequests(lambda_) - asked, 2u);
    if (lost == 1) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err,
                "127.0.0.7 gave no answer to 2 status requests; kt3ctl listened for its report on status port 6516 "
                "instead, and other programs on this host did not hear that port's reports meanwhile.\n");
    }
  }
}

// A write the receiver echoed, whose confirming status report then did not
// come, is no bare failure: the message says the write was confirmed.
TEST_F(Kt3ctlFleet, AConfirmedWriteWhoseFollowUpReadFailedSaysSo) {
  kt3sim::ReceiverFaults faults;
  faults.lostStatusAnswers = 1000;
  sim_->SetFaults(secondIota_, faults);
  const RunResult r = Run({"cam", "set", WriteTempFile("cam.json", R"({"camPrograms":[33,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"),
                           "--ip", "127.0.0.9"});
  sim_->ClearFaults(secondIota_);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("kt3ctl: the receiver confirmed the write (its echo came back), but the status report that "
                       "should show what it took did not: error 0x4034"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sim_->State(secondIota_).cam.programs[0], 33);
}

// A stop signal ends the run after the receivers in flight: every receiver
// gets its line and the summary says what was not attempted.
TEST_F(Kt3ctlFleet, AStopSignalStillReportsEveryReceiver) {
  const std::vector<std::string> ips = Many(12);
  for (std::size_t i = 0; i < ips.size(); ++i) {
    kt3sim::ReceiverFaults slow;
    slow.replyDelayMs = 40;  // within the status request's answer wait
    sim_->SetFaults(many_[i], slow);
    sim_->Modify(many_[i], [](kt3sim::ReceiverState& s) { s.pat.programNumbers[1] = 0; });
  }
  const std::string pat = WriteTempFile("signal-pat.json",
                                        R"({"programNumbers":[1,77,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
                                        R"("pmtPids":[256,257,8191,8191,8191,8191,8191,8191,8191,8191,8191,8191,)"
                                        R"(8191,8191,8191,8191]})");
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    RunningKt3ctl run({"pat", "set", pat, "--jobs", "2", "--ip", Joined(ips, ","), "--bind-address", "127.0.0.1"},
                      WithPassword());
    ASSERT_TRUE(run.ReadLine(20000).has_value());
    run.Signal(signalNumber);
    const RunResult result = run.Wait(30000);
    EXPECT_EQ(result.exitStatus, 128 + signalNumber) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), ips.size() - 1) << result.out;  // the first was read above
    std::size_t notAttempted = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool skipped = lines[i].find("not attempted: interrupted") != std::string::npos;
      notAttempted += skipped ? 1 : 0;
      // Every line says what its receiver holds.
      EXPECT_EQ(sim_->State(many_[i + 1]).pat.programNumbers[1], skipped ? 0 : 77) << lines[i];
    }
    EXPECT_GT(notAttempted, 0u);
    EXPECT_NE(result.err.find(std::to_string(notAttempted) + " not attempted (interrupted)"), std::string::npos)
        << result.err;
    for (const kt3sim::ReceiverId id : many_) {
      sim_->Modify(id, [](kt3sim::ReceiverState& s) { s.pat.programNumbers[1] = 0; });
    }
  }
  for (const kt3sim::ReceiverId id : many_) sim_->ClearFaults(id);
}

// Every receiver of a large fleet at once needs more sockets than the usual
// soft limit of open files allows; kt3ctl raises it to the hard limit.
TEST_F(Kt3ctlFleet, ALargeFleetIsNotStoppedByTheSoftOpenFileLimit) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 4096) GTEST_SKIP() << "hard limit too low";
  RunOptions low = WithPassword();
  low.openFileLimit = 24;
  const RunResult r = Run({"pat", "get", "--json", "--ip", Joined(Many(kMany), ",")}, low);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), static_cast<std::size_t>(kMany));
}

TEST_F(Kt3ctlFleet, UsageErrorsComeBeforeAnythingIsSent) {
  const std::uint64_t before = sim_->Counters(iota_).Received(kt3sim::kPortStatusRequest);
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"pat", "get", "--ip", "127.0.0.2,127.0.0.300"}, "", "127.0.0.300"},
      {{"pat", "get", "--ip", "127.0.0.2,,127.0.0.7"}, "", "empty entry"},
      {{"pat", "get", "--ip", "127.0.0.2,255.255.255.255"}, "", "is the broadcast address"},
      {{"pat", "get", "--ip", "127.0.0.2,127.255.255.255"}, "", "127.255.255.255 is the loopback network's broadcast"},
      {{"pat", "get", "--receivers", "-"}, "127.0.0.2 \x1b[2J\a\n", "got \"\\x1b[2J\\x07\""},
      {{"status", "--output", "address,nosuch", "--ip", "127.0.0.2,127.0.0.7"}, "", "\"nosuch\" is no column"},
      {{"pat", "get", "--receivers", "-"}, "127.0.0.2\n# fine\n127.0.0.7 02:A7:3C:00:00\n", "stdin:3:"},
      {{"pat", "get", "--receivers", "-"}, "127.0.0.2 02:A7:3C:00:00:02 6517\n", "status ports"},
      {{"pat", "get", "--receivers", "-"}, "# nobody\n", "no receiver"},
      {{"config", "save", "out.xml", "--ip", "127.0.0.2,127.0.0.7"}, "", "--output-dir"},
      {{"watch", "--ip", "127.0.0.2,127.0.0.7"}, "", "list of receivers"},
  };
  for (const Case& c : cases) {
    RunOptions options = WithPassword();
    options.stdinText = c.stdinText;
    const RunResult r = Run(c.args, options);
    EXPECT_EQ(r.exitStatus, 2) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("kt3ctl: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(sim_->Counters(iota_).Received(kt3sim::kPortStatusRequest), before);
}

TEST_F(Kt3ctlFleet, ConfigSavedPerReceiverAndOneFileClonedOntoSeveral) {
  sim_->Modify(iota_, [](kt3sim::ReceiverState& s) {
    s.pat.programNumbers[0] = 7;
    s.pat.pmtPids[0] = 0x123;
  });
  const std::string dir = std::filesystem::path(WriteTempFile("fleet-marker", "")).parent_path() / "saved";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const RunResult saved = Run({"config", "save", "--output-dir", dir, "--ip", "127.0.0.2,127.0.0.8"});
  ASSERT_EQ(saved.exitStatus, 0) << saved.err;
  const std::string iotaFile = dir + "/02-A7-3C-00-00-02.xml";
  EXPECT_TRUE(std::filesystem::is_regular_file(iotaFile));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/02-A7-3C-00-00-08.xml"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 2u);  // no temporary file left behind

  const RunResult loaded = Run({"config", "load", iotaFile, "--ip", "127.0.0.9,127.0.0.2"});
  EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
  EXPECT_EQ(sim_->State(secondIota_).pat.programNumbers[0], 7);
  EXPECT_EQ(sim_->State(secondIota_).pat.pmtPids[0], 0x123);
}

TEST_F(Kt3ctlFleet, FirmwareStopsAtTheFirstFailureUnlessKeepGoing) {
  const std::string image = WriteTempFile("fleet-app.bin", std::string(3000, '\x5A'));
  const std::uint32_t reboots = sim_->State(lambda_).reboots;
  const RunResult stopped =
      Run({"firmware", image, "--broadcast", "127.255.255.255", "--json", "--ip", "127.0.0.6,127.0.0.7"});
  EXPECT_EQ(stopped.exitStatus, 1) << stopped.err;
  const std::vector<std::string> lines = Lines(stopped.out);
  ASSERT_EQ(lines.size(), 2u) << stopped.out;
  EXPECT_EQ(Json::parse(lines[0])["error"]["code"], 0x3006);
  EXPECT_NE(Json::parse(lines[1])["error"]["message"].get<std::string>().find("not attempted"),
            std::string::npos);
  EXPECT_EQ(sim_->State(lambda_).reboots, reboots);  // never touched
}

// A console-like listener on the status port, bound as the console binds it,
// keeps every report of its receiver while kt3ctl commands run against it.
TEST_F(Kt3ctlFleet, ListenerOnTheStatusPortKeepsEveryReport) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(6516);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto drain = [fd] {
    int fromIota = 0;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      std::uint8_t buffer[600];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) break;
      if (from.sin_addr.s_addr == htonl(0x7F000002)) ++fromIota;
    }
    return fromIota;
  };
  drain();
  const std::uint64_t sentBefore = sim_->Counters(iota_).statusReportsSent;
  int heard = 0;
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"pat", "get"}, {"pids", "get"}, {"network", "get"}, {"status", "--next"}, {"cam", "get"}};
  for (int round = 0; round < 3; ++round) {
    for (std::vector<std::string> command : commands) {
      command.insert(command.end(), {"--ip", "127.0.0.2"});
      const RunResult r = Run(command);
      EXPECT_EQ(r.exitStatus, 0) << command[0] << ": " << r.err;
      heard += drain();
    }
  }
  const std::uint64_t sent = sim_->Counters(iota_).statusReportsSent - sentBefore;
  ::usleep(100000);
  heard += drain();
  ::close(fd);
  EXPECT_GE(sent, 5u);  // the loop ran over several report intervals
  EXPECT_GE(static_cast<std::uint64_t>(heard), sent);
}

}  // namespace
}  // namespace kt3::cli::testing
