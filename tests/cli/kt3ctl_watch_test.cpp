// SPDX-License-Identifier: Apache-2.0
// kt3ctl watch against simulated receivers: the lines of the feed in both
// forms, a report that stops coming, and an interrupted run.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "kt3sim/control.h"
#include "kt3sim/simulator.h"
#include "run_kt3ctl.h"
#include "sim_receivers.h"

namespace kt3::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

// Generous bounds on waiting for the child, so that a hang fails the test
// instead of stalling the suite; nothing here measures time.
constexpr int kLineLimitMs = 10000;
constexpr int kExitLimitMs = 20000;

constexpr const char* kIotaIp = "127.0.0.2";
constexpr const char* kGammaIp = "127.0.0.3";

class Watch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new kt3sim::Simulator(kt3sim::SimulatorConfig{});
    Add(12, 2, 6516);
    Add(4, 3, 8309);
    sim_->Start();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void TearDown() override { Control(std::string(kIotaIp) + " status on"); }

  static void Add(std::uint16_t kind, std::uint8_t lastOctet, std::uint16_t statusPort) {
    sim_->AddReceiver(kt3sim::testing::LoopbackReceiver(kind, lastOctet, statusPort));
  }

  static void Control(const std::string& line) {
    ASSERT_EQ(kt3sim::ApplyControlLine(*sim_, line), "ok") << line;
  }

  static std::vector<std::string> At(const std::string& ip, std::vector<std::string> command) {
    const std::string port = ip == kIotaIp ? "6516" : "8309";
    command.insert(command.end(), {"--ip", ip, "--status-port", port, "--bind-address", "127.0.0.1"});
    return command;
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(row);
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    if (!row.empty() && row.back() == ',') cells.emplace_back();
    return cells;
  }

  static std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }

  static inline kt3sim::Simulator* sim_ = nullptr;
};

TEST_F(Watch, EachReportIsOneJsonLineWithTheFieldsOfStatus) {
  const RunResult status = RunKt3ctl(At(kIotaIp, {"status", "--json"}));
  ASSERT_EQ(status.exitStatus, 0) << status.err;
  std::vector<std::string> statusKeys = Keys(Json::parse(status.out));
  statusKeys.insert(statusKeys.begin(), "time");

  const RunResult watch = RunKt3ctl(At(kIotaIp, {"watch", "--count", "3", "--interval-ms", "200"}));
  ASSERT_EQ(watch.exitStatus, 0) << watch.err;
  const std::vector<std::string> lines = Lines(watch.out);
  ASSERT_EQ(lines.size(), 3u) << watch.out;
  std::string previousTime;
  for (const std::string& line : lines) {
    const Json report = Json::parse(line);
    EXPECT_EQ(Keys(report), statusKeys);
    EXPECT_EQ(report["kindName"], "KT3 Iota");
    EXPECT_EQ(report["mac"], "02:A7:3C:00:00:02");
    const std::string time = report["time"];
    EXPECT_EQ(time.size(), std::string("2026-12-13T04:17:47.123Z").size()) << time;
    EXPECT_GT(time, previousTime);  // fixed-width ISO 8601 sorts as text
    previousTime = time;
  }

  // The shared --json flag leaves the feed as it is: one object per line.
  const RunResult flagged = RunKt3ctl(At(kIotaIp, {"--json", "watch", "--count", "1"}));
  ASSERT_EQ(flagged.exitStatus, 0) << flagged.err;
  ASSERT_EQ(Lines(flagged.out).size(), 1u) << flagged.out;
  EXPECT_EQ(Keys(Json::parse(flagged.out)), statusKeys);
}

TEST_F(Watch, CsvHasAHeaderAndOneRowPerReportInTheKindsColumns) {
  const RunResult status = RunKt3ctl(At(kIotaIp, {"status", "--json"}));
  ASSERT_EQ(status.exitStatus, 0) << status.err;
  const Json fields = Json::parse(status.out);

  const RunResult watch = RunKt3ctl(At(kIotaIp, {"watch", "--csv", "--count", "2", "--interval-ms", "200"}));
  ASSERT_EQ(watch.exitStatus, 0) << watch.err;
  const std::vector<std::string> lines = Lines(watch.out);
  ASSERT_EQ(lines.size(), 3u) << watch.out;
  const std::vector<std::string> header = Cells(lines[0]);
  ASSERT_GE(header.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 5),
            (std::vector<std::string>{"time", "missing", "waitedMs", "kind", "kindName"}));
  auto column = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<std::size_t>(at - header.begin());
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> row = Cells(lines[i]);
    ASSERT_EQ(row.size(), header.size()) << lines[i];
    EXPECT_EQ(row[1], "0");
    EXPECT_EQ(row[2], "");
    EXPECT_EQ(row[column("kindName")], "KT3 Iota");
    EXPECT_EQ(row[column("mac")], fields["mac"]);
    EXPECT_EQ(row[column("symbolRate")], fields["symbolRate"].dump());
    EXPECT_EQ(row[column("pids[0]")], fields["pids"][0].dump());
    EXPECT_EQ(row[column("destinations[15].port")], fields["destinations"][15]["port"].dump());
  }

  // An older kind has columns of its own.
  const RunResult older = RunKt3ctl(At(kGammaIp, {"watch", "--csv", "--count", "1", "--interval-ms", "200"}));
  ASSERT_EQ(older.exitStatus, 0) << older.err;
  const std::vector<std::string> olderLines = Lines(older.out);
  ASSERT_EQ(olderLines.size(), 2u) << older.out;
  const std::vector<std::string> olderHeader = Cells(olderLines[0]);
  EXPECT_NE(std::find(olderHeader.begin(), olderHeader.end(), "rawBlock6[0]"), olderHeader.end());
  EXPECT_EQ(std::find(olderHeader.begin(), olderHeader.end(), "auxWords[0]"), olderHeader.end());
  EXPECT_EQ(Cells(olderLines[1]).size(), olderHeader.size());
}

// A receiver that falls silent gets a line saying so, not its old figures,
// and the feed carries on when its reports come back.
TEST_F(Watch, AMissingReportIsALineOfItsOwnInBothForms) {
  for (const bool csv : {false, true}) {
    SCOPED_TRACE(csv ? "csv" : "json");
    std::vector<std::string> args = {"watch", "--interval-ms", "200"};
    if (csv) args.emplace_back("--csv");
    RunningKt3ctl watch(At(kIotaIp, args));
    if (csv) {
      ASSERT_TRUE(watch.ReadLine(kLineLimitMs).has_value());
    }
    ASSERT_TRUE(watch.ReadLine(kLineLimitMs).has_value());

    Control(std::string(kIotaIp) + " status off");
    std::optional<std::string> line;
    // A report already on its way may come first.
    for (int i = 0; i < 3; ++i) {
      line = watch.ReadLine(kLineLimitMs);
      ASSERT_TRUE(line.has_value());
      if (csv ? Cells(*line)[1] == "1" : Json::parse(*line).contains("missing")) break;
    }
    if (csv) {
      const std::vector<std::string> cells = Cells(*line);
      ASSERT_GT(cells.size(), 5u);
      EXPECT_EQ(cells[1], "1");
      EXPECT_GE(std::stoi(cells[2]), 500);
      EXPECT_EQ(cells[3], "");
      EXPECT_EQ(cells.back(), "");
    } else {
      const Json missing = Json::parse(*line);
      EXPECT_EQ(Keys(missing), (std::vector<std::string>{"time", "missing", "waitedMs"}));
      EXPECT_EQ(missing["missing"], true);
      EXPECT_GE(missing["waitedMs"].get<int>(), 500);  // two and a half intervals
    }

    Control(std::string(kIotaIp) + " status on");
    bool reportsAgain = false;
    for (int i = 0; i < 5 && !reportsAgain; ++i) {
      line = watch.ReadLine(kLineLimitMs);
      ASSERT_TRUE(line.has_value());
      reportsAgain = csv ? Cells(*line)[1] == "0" : Json::parse(*line).contains("kind");
    }
    EXPECT_TRUE(reportsAgain);
    watch.Signal(SIGINT);
    const RunResult result = watch.Wait(kExitLimitMs);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
  }
}

// The library's wait for a report sleeps through signals; the feed must
// still end at once, between lines, with success.
TEST_F(Watch, SigintAndSigtermEndTheFeedCleanlyEvenDuringALongWait) {
  for (const auto& [signalNumber, csv] : {std::pair{SIGINT, false}, std::pair{SIGTERM, true}}) {
    SCOPED_TRACE(signalNumber);
    std::vector<std::string> args = {"watch", "--interval-ms", "600000"};
    if (csv) args.emplace_back("--csv");
    RunningKt3ctl watch(At(kIotaIp, args));
    ASSERT_TRUE(watch.ReadLine(kLineLimitMs).has_value());
    ASSERT_TRUE(watch.ReadLine(kLineLimitMs).has_value());
    // Silence leaves it in a wait of 25 minutes.
    Control(std::string(kIotaIp) + " status off");
    watch.Signal(signalNumber);
    const RunResult result = watch.Wait(kExitLimitMs);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.empty() || result.out.back() == '\n') << result.out;
    if (!csv) {
      for (const std::string& line : Lines(result.out)) EXPECT_TRUE(Json::accept(line)) << line;
    }
    Control(std::string(kIotaIp) + " status on");
  }
}

// A consumer that stopped reading leaves the feed in a write that cannot
// finish; a stop must still end it.
TEST_F(Watch, AStopEndsTheFeedWhileItsReaderIsStalled) {
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    RunningKt3ctl watch(At(kIotaIp, {"watch", "--interval-ms", "200"}));
    watch.ShrinkOutputPipe();
    // Reports come every 200 ms: output that stops growing for a second is held.
    ASSERT_TRUE(watch.WaitUntilBlockedOnOutput(kLineLimitMs, 1000));
    watch.Signal(signalNumber);
    // Still unread: reading now would let the held write finish.
    EXPECT_EQ(watch.WaitExitUnread(kExitLimitMs), std::optional<int>(0));
  }
}

TEST(WatchOptions, BadValuesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--interval-ms", "0"}, {"--interval-ms", "99"}, {"--interval-ms", "600001"}, {"--interval-ms", "1s"},
      {"--count", "0"},       {"--count", "-3"},       {"--count", "many"},         {"--bogus"},
  };
  for (const auto& options : cases) {
    std::vector<std::string> args = {"watch", "--ip", "127.0.0.2", "--bind-address", "127.0.0.1"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult result = RunKt3ctl(args);
    EXPECT_EQ(result.exitStatus, 2) << options[0] << " " << (options.size() > 1 ? options[1] : "");
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace kt3::cli::testing
