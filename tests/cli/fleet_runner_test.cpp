// SPDX-License-Identifier: Apache-2.0
// The fleet runner without receivers: what it does when the system refuses
// some of its worker threads, and how many it asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <system_error>

#include "fleet.h"

namespace kt3::cli {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<ReceiverTarget> Targets(std::size_t count) {
  std::vector<ReceiverTarget> targets;
  for (std::size_t i = 0; i < count; ++i) targets.push_back({"127.0.1." + std::to_string(i + 1), {}, {}, 0});
  return targets;
}

// Every receiver is worked on and reported, with the threads the system
// gave, whether it refused the second worker or every one.
TEST(FleetRunner, RunsWithTheWorkersThatCouldBeStarted) {
  for (const int allowed : {0, 2}) {
    SCOPED_TRACE(allowed);
    std::atomic<int> ran{0};
    Command command;
    command.prepare = Directly([&ran](const Invocation& run) {
      ++ran;
      Confirm(run, "done");
      return 0;
    });
    FleetRun fleet;
    int started = 0;
    fleet.startThread = [&started, allowed](std::function<void()> work) {
      if (started == allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread(std::move(work));
    };
    GlobalOptions options;
    options.jobs = 40;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunOnReceivers(options, Targets(12), command, fleet);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(ran.load(), 12);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 12u) << out;
    EXPECT_EQ(lines[11], "127.0.1.12  done");
    EXPECT_NE(err.find("only " + std::to_string(allowed + 1) + " of 12 workers could be started"), std::string::npos)
        << err;
    EXPECT_NE(err.find("kt3ctl: 12 receivers: 12 succeeded, 0 failed"), std::string::npos) << err;
  }
}

TEST(FleetRunner, JobsDefaultToEveryReceiverUpToALimit) {
  const struct {
    int jobs;
    std::size_t receivers;
    int expected;
  } cases[] = {{0, 1, 1}, {0, 50, 50}, {0, 256, 256}, {0, 1000, 256}, {8, 1000, 8}, {300, 2, 300}};
  for (const auto& c : cases) {
    GlobalOptions options;
    options.jobs = c.jobs;
    EXPECT_EQ(JobsFor(options, c.receivers), c.expected) << c.jobs << " " << c.receivers;
  }
}

}  // namespace
}  // namespace kt3::cli
