// SPDX-License-Identifier: Apache-2.0
// The kt3-sim program: refuses a password on its command line, starts,
// says it is ready, reports, takes control lines and stops on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "udp.h"

namespace {

// Runs the simulator with `args`, its output into a pipe.
struct Child {
  // pid stays -1 and out null if the pipe cannot be made.
  pid_t pid = -1;
  FILE* out = nullptr;
  // The child's stdout and stderr both go to the pipe. sh -c with exec replaces the shell, so pid
  // is the simulator's own, and _exit(127) runs only if execl fails.
  explicit Child(const std::string& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::execl("/bin/sh", "sh", "-c", (std::string("exec ") + KT3_SIM_PATH + " " + args).c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closes its write end, so fgets sees end of file once the child exits.
    out = ::fdopen(fds[0], "r");
  }
  // An empty string means end of output or no stream; a line longer than 511 bytes comes back in
  // pieces.
  std::string Line() {
    char buf[512];
    return out && std::fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) std::fclose(out);
    out = nullptr;
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(SimExecutable, RefusesAPasswordOnTheCommandLine) {
  // The error must point to password-env and must not print the password given.
  Child child("--receiver kind=12,ip=127.0.0.2,password=hunter2");
  const std::string line = child.Line();
  EXPECT_NE(line.find("password-env"), std::string::npos) << line;
  EXPECT_EQ(line.find("hunter2"), std::string::npos);
  EXPECT_EQ(child.Wait(), 2);
}

TEST(SimExecutable, UsageErrorsExitTwoAndVersionAndHelpSayWhatTheyShould) {
  const struct {
    const char* args;
    int status;
    const char* printed;
  } cases[] = {
      {"--no-such-option", 2, "--no-such-option"},
      {"--control-port 70000", 2, "--control-port"},
      {"--config /nonexistent/receivers.json", 2, "/nonexistent/receivers.json"},
      {"--receiver kind=12,ip=127.0.0.2,colour=blue", 2, "unknown key colour"},
      {"--version", 0, "kt3-sim " KT3_VERSION},
      {"--help", 0, "  refuse-auth on|off"},
  };
  for (const auto& c : cases) {
    Child child(c.args);
    std::string all;
    // Reads until end of output, since Line returns empty only then.
    for (std::string l = child.Line(); !l.empty(); l = child.Line()) {
      all += l;
      // Help for a terminal of 80 columns.
      EXPECT_LE(l.size(), 81u) << c.args << ": " << l;  // with its newline
    }
    EXPECT_EQ(child.Wait(), c.status) << c.args << ": " << all;
    EXPECT_NE(all.find(c.printed), std::string::npos) << c.args << ": " << all;
  }
}

TEST(SimExecutable, RunsUntilTerminated) {
  ::setenv("SIMTEST_PW", "Zq9xK", 1);
  // Bound before the child starts so the first status report is not lost.
  simtest::Udp status({127, 0, 0, 1}, 6516);
  ASSERT_TRUE(status.bound());
  // Started allowed to dump core, as a shell with "ulimit -c unlimited" would.
  rlimit previous{};
  getrlimit(RLIMIT_CORE, &previous);
  const rlimit allowed{previous.rlim_max, previous.rlim_max};
  // Soft limit raised to the hard limit before fork so the child inherits it; the parent's limit
  // is restored right after.
  setrlimit(RLIMIT_CORE, &allowed);
  Child child(
      "--receiver "
      "kind=12,ip=127.0.0.2,mac=02-A7-3C-00-00-01,password-env=SIMTEST_PW,status-to=127.0.0.1:6516,"
      "interval=100 --receiver kind=4,ip=127.0.0.3 --control-port 16999");
  setrlimit(RLIMIT_CORE, &previous);
  std::string line;
  // Reads at most 10 lines looking for the ready line.
  for (int i = 0; i < 10 && line.find("ready") == std::string::npos; ++i) line = child.Line();
  ASSERT_NE(line.find("kt3-sim ready: 2 receiver(s)"), std::string::npos) << line;
  auto report = status.Receive(2000);
  ASSERT_TRUE(report);
  // A status report from the kind 12 receiver is 426 bytes.
  EXPECT_EQ(report->bytes.size(), 426u);
  // It holds passwords: no core file, as kt3ctl and the console.
  std::ifstream limits("/proc/" + std::to_string(child.pid) + "/limits");
  std::string limit;
  // Skips /proc/<pid>/limits rows until the core file size row, whose soft and hard values follow
  // the label.
  while (std::getline(limits, limit) && limit.rfind("Max core file size", 0) != 0) {
  }
  std::istringstream fields(limit.substr(std::string("Max core file size").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  // Both limits are 0 although the child started allowed to dump core, so the simulator lowered
  // them itself.
  EXPECT_EQ(soft + " " + hard, "0 0") << limit;

  simtest::Udp control;
  control.SendTo({127, 0, 0, 1}, 16999,
                 {'1', '2', '7', '.', '0', '.', '0', '.', '3', ' ', 's', 'h', 'o', 'w'});
  auto answer = control.Receive(2000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::string(answer->bytes.begin(), answer->bytes.begin() + 16), "ok 127.0.0.3 kin");

  ::kill(child.pid, SIGTERM);
  std::string rest;
  // Everything printed after SIGTERM must say it stopped and must not contain the password.
  for (std::string l = child.Line(); !l.empty(); l = child.Line()) rest += l;
  EXPECT_NE(rest.find("kt3-sim stopped"), std::string::npos);
  EXPECT_EQ(rest.find("Zq9xK"), std::string::npos);
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
