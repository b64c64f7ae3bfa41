// SPDX-License-Identifier: Apache-2.0
#include "run_kt3ctl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX has headers declare nothing for this variable, so it is declared here; ChildCommand copies
// the tester's environment from it.
extern char** environ;

namespace kt3::cli::testing {

namespace {

// One folder per test process, removed when the process ends.
class TempFolderHolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the pattern is a
  // writable string read back afterwards. A failure throws to whoever first calls TempFolder.
  TempFolderHolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kt3ctl-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The error_code overload keeps removal from throwing at process exit; a folder that cannot be
  // removed is left in place.
  ~TempFolderHolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The function-local static makes the folder on first use, once per process, and removes it when
// statics are destroyed at exit.
std::filesystem::path TempFolder() {
  static const TempFolderHolder folder;
  return folder.path();
}

// A file that cannot be opened yields an empty string rather than an error.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::string WriteTempFile(const std::string& name, const std::string& text) {
  const auto path = TempFolder() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

namespace {

// The child's environment: the tester's, without its KT3_ variables, plus the run's own.
struct ChildCommand {
  // The pointers in envp and argv are taken only after envText and argText stop growing, because
  // growth may move the strings and leave earlier data() pointers dangling.
  explicit ChildCommand(const std::vector<std::string>& args, const RunOptions& options) {
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "KT3_", 4) != 0) envText.emplace_back(*e);
    }
    for (const auto& [name, value] : options.env) envText.push_back(name + "=" + value);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // With a limit, argv becomes sh, the script, then kt3ctl as $0 and its arguments as $@. exec
    // keeps the process id, so signals sent to that pid reach kt3ctl itself.
    if (options.openFileLimit > 0) {
      // The limit is set by a shell that then becomes kt3ctl, so that this
      // process keeps its own.
      argText = {"/bin/sh", "-c", "ulimit -Sn " + std::to_string(options.openFileLimit) + " && exec \"$0\" \"$@\""};
    }
    argText.emplace_back(KT3CTL_PATH);
    argText.insert(argText.end(), args.begin(), args.end());
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
  }
  std::vector<std::string> envText, argText;
  std::vector<char*> envp, argv;
};

// For example, process 4120's third run gets 4120-3, naming its files in-4120-3, out-4120-3 and
// err-4120-3.
std::string NextTag() {
  static int serial = 0;
  return std::to_string(getpid()) + "-" + std::to_string(++serial);
}

// posix_spawn does not search PATH, so argv[0] must be a full path. It returns an error number
// instead of setting errno. The actions are destroyed here whatever happens, so callers must not
// reuse them.
pid_t Spawn(const ChildCommand& command, posix_spawn_file_actions_t& actions) {
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error(std::string("cannot start kt3ctl: ") + std::strerror(spawned));
  return pid;
}

// Retries a wait cut short by a signal. A death by signal maps to 128 plus its number, as in a
// shell: SIGKILL (9) gives 137.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Output goes to files, not pipes, so blocking in Reap before reading cannot stall on a full pipe.
// When stdoutPath is set, out-tag is never created and out comes back empty.
RunResult RunKt3ctl(const std::vector<std::string>& args, const RunOptions& options) {
  const std::string tag = NextTag();
  const std::string inPath = WriteTempFile("in-" + tag, options.stdinText);
  const auto outPath = TempFolder() / ("out-" + tag);
  const auto errPath = TempFolder() / ("err-" + tag);
  const ChildCommand command(args, options);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  const std::string stdoutPath = options.stdoutPath.empty() ? outPath.string() : options.stdoutPath;
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(command, actions);

  RunResult result;
  result.exitStatus = Reap(pid);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  return result;
}

// Standard output is a pipe read while the child runs; standard error stays a file for Wait.
// O_CLOEXEC keeps both ends out of the child except the dup2 onto fd 1.
RunningKt3ctl::RunningKt3ctl(const std::vector<std::string>& args, const RunOptions& options) {
  const std::string tag = NextTag();
  const std::string inPath = WriteTempFile("in-" + tag, options.stdinText);
  errPath_ = (TempFolder() / ("err-" + tag)).string();
  const ChildCommand command(args, options);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  try {
    pid_ = Spawn(command, actions);
  } catch (...) {
    close(out[0]);
    close(out[1]);
    throw;
  }
  // The parent's write end must close, or reads would never see end of file after the child exits.
  close(out[1]);
  outFd_ = out[0];
}

// pid_ is -1 once Wait or WaitExitUnread has reaped the child; reaping here avoids leaving a
// zombie.
RunningKt3ctl::~RunningKt3ctl() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(pid_);
  }
  if (outFd_ >= 0) close(outFd_);
}

// Reads accumulate in pending_, and only the first complete line is returned. For example, "a\nb"
// returns "a" and keeps "b" for the next call or for Wait. A poll timeout or error loops back to
// check the deadline.
std::optional<std::string> RunningKt3ctl::ReadLine(int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return std::nullopt;
    pollfd readable{outFd_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(outFd_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void RunningKt3ctl::Signal(int signalNumber) { kill(pid_, signalNumber); }

// A Linux-only fcntl; the kernel treats the size as a request and rounds it to whole pages.
void RunningKt3ctl::ShrinkOutputPipe() { fcntl(outFd_, F_SETPIPE_SZ, 4096); }

// Samples the queued byte count every 20 ms, and any change restarts the quiet clock. The initial
// -1 makes the first sample start it. A count of zero never counts, since then nothing is waiting
// to be read.
bool RunningKt3ctl::WaitUntilBlockedOnOutput(int limitMs, int quietMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int last = -1;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    if (ioctl(outFd_, FIONREAD, &queued) != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (queued != last) {
      last = queued;
      since = now;
    } else if (queued > 0 && now - since >= std::chrono::milliseconds(quietMs)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Polls with WNOHANG and never touches the pipe, so a writer held on it stays held until the
// signal ends it.
std::optional<int> RunningKt3ctl::WaitExitUnread(int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Drains standard output until end of file. On timeout the child is killed and reaped, so its
// status shows 137. EINTR and EAGAIN reads are retried.
RunResult RunningKt3ctl::Wait(int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool ended = false;
  while (!ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    pollfd readable{outFd_, POLLIN, 0};
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) == 0) break;
    char buffer[4096];
    const ssize_t n = read(outFd_, buffer, sizeof buffer);
    if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
    ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
  }
  if (!ended) kill(pid_, SIGKILL);
  RunResult result;
  // The state of a moved-from string is unspecified; clear() guarantees pending_ is empty.
  result.out = std::move(pending_);
  pending_.clear();
  result.exitStatus = Reap(pid_);
  pid_ = -1;
  result.err = ReadWhole(errPath_);
  return result;
}

}  // namespace kt3::cli::testing
