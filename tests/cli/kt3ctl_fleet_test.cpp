// SPDX-License-Identifier: Apache-2.0
// kt3ctl on several receivers at once, and beside a program that listens on
// the status port: every receiver gets its own result in the order given, a
// failure names its receiver and code, usage errors send nothing, and a
// listener on this host keeps every report while kt3ctl commands run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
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
  static inline kt3sim::ReceiverId iota_, gamma_, delta_, strangerSigma_, lambda_, sigma_, secondIota_;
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
  EXPECT_NE(lines[1].find("programNumbers"), std::string::npos) << lines[1];
  EXPECT_NE(r.err.find("2 receivers: 2 succeeded, 0 failed"), std::string::npos) << r.err;

  // A MAC address that is not the receiver's fails that receiver only.
  const RunResult wrongMac = Run({"pat", "get", "--receivers", "-"}, [] {
    RunOptions o = WithPassword();
    o.stdinText = "127.0.0.2 02:A7:3C:00:00:99\n127.0.0.7\n";
    return o;
  }());
  EXPECT_EQ(wrongMac.exitStatus, 1) << wrongMac.err;
  EXPECT_EQ(Lines(wrongMac.out).size(), 2u);
  EXPECT_NE(wrongMac.out.find("127.0.0.2  failed"), std::string::npos) << wrongMac.out;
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
