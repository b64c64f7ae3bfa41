// SPDX-License-Identifier: Apache-2.0
// watch: the feed a monitoring system reads, one line per status report.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "errors.h"
#include "json/status_json.h"
#include "kt3console/file_io.h"
#include "session.h"

namespace kt3::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;

// One late report is jitter; no report for two and a half intervals means at
// least two were lost, which is worth a line of its own.
int MissingAfterMs(int intervalMs) { return intervalMs * 5 / 2; }

// A wait that failed before its time (a datagram the library refused, a
// socket error) is tried again after this pause, so a failure that repeats at
// once cannot spin a core.
constexpr int kEarlyFailurePauseMs = 100;

// A wait that timed out this close to the deadline has reached it: the
// library counts whole milliseconds, and another whole wait would make the
// missing line late by an interval and more.
constexpr int kDeadlineSlackMs = 20;

constexpr const char* kWatchFooter =
    "Each line is flushed at once. JSON: one object per line, \"time\" (ISO 8601 UTC, milliseconds) and "
    "then the fields of status --json. CSV: a header line, then one row per report; columns time, missing, "
    "waitedMs, then the kind's fields in a fixed order, arrays spread out as pids[0], destinations[0].ip.\n"
    "When no report comes for 2.5 intervals a line says so instead of repeating old values: "
    "{\"time\":\"...\",\"missing\":true,\"waitedMs\":N}, N the milliseconds since the last report "
    "(CSV: missing 1, waitedMs N, the fields empty; a report's row has missing 0). Missing lines count "
    "towards --count.\n"
    "Runs until --count lines were printed or until SIGINT or SIGTERM, which end it after the current "
    "line with exit status 0. The output is always lines: --json changes nothing.";

constexpr const char* kWriteFailed = "error: the feed could not be written to standard output";

// The self-pipe that SIGINT and SIGTERM make readable. The library's status
// wait polls it as well and ends at once, because the wait itself sleeps
// through signals.
std::atomic<int> gWakeFd{-1};
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

extern "C" void OnStopSignal(int) {
  const int savedErrno = errno;
  gStopRequested.store(true);
  const char byte = 0;
  const int fd = gWakeFd.load();
  if (fd >= 0) (void)!::write(fd, &byte, 1);  // a full pipe is readable already
  errno = savedErrno;
}

class WakePipe {
 public:
  WakePipe() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw CommandError(kExitLibraryFailure, "error: cannot create the pipe that stops the feed");
    }
  }
  ~WakePipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int readFd() const { return fds_[0]; }
  int writeFd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// Installed once the receiver is open: an interrupt while opening still ends
// the run the ordinary way, as every other command does.
class StopSignals {
 public:
  explicit StopSignals(const WakePipe& pipe) : readFd_(pipe.readFd()) {
    gStopRequested.store(false);
    gWakeFd.store(pipe.writeFd());
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write that blocks all the same (a terminal held with
    // Ctrl-S) must end at a stop.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    gWakeFd.store(-1);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool requested() const { return gStopRequested.load(); }

  // Sleeps up to `milliseconds`, less when a stop is requested meanwhile.
  void Pause(int milliseconds) const {
    pollfd wake{readFd_, POLLIN, 0};
    if (!requested()) ::poll(&wake, 1, milliseconds);
  }

 private:
  int readFd_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// A report's fields as CSV columns: arrays and destinations spread out as
// "pids[3]" and "destinations[2].port", the names input files use.
void Flatten(const Json& value, const std::string& path,
             std::vector<std::pair<std::string, const Json*>>& out) {
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) Flatten(item, FieldPath(path, key), out);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) Flatten(value[i], IndexPath(path, i), out);
  } else {
    out.emplace_back(path, &value);
  }
}

std::string CsvText(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Numbers in JSON's form, which never depends on the locale.
std::string CsvCell(const Json& value) {
  return value.is_string() ? CsvText(value.get<std::string>()) : value.dump();
}

// Writes a line to standard output, waiting for room only until a stop is
// requested: a consumer that no longer reads must not keep the feed from
// ending. Chunks of at most PIPE_BUF bytes, written once poll reports room,
// never block on a pipe. False when the line was given up for a stop.
bool WriteLine(const std::string& line, int wakeFd) {
  std::size_t at = 0;
  while (at < line.size()) {
    if (gStopRequested.load()) return false;
    pollfd ready[2] = {{STDOUT_FILENO, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw CommandError(kExitLibraryFailure, kWriteFailed);
    }
    if ((ready[1].revents & POLLIN) != 0) return false;
    if (ready[0].revents == 0) continue;
    const std::size_t chunk = std::min<std::size_t>(line.size() - at, PIPE_BUF);
    const ssize_t written = ::write(STDOUT_FILENO, line.data() + at, chunk);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw CommandError(kExitLibraryFailure, kWriteFailed);
    }
    at += static_cast<std::size_t>(written);
  }
  return true;
}

class FeedWriter {
 public:
  FeedWriter(unsigned kind, bool csv, int wakeFd) : kind_(kind), csv_(csv), wakeFd_(wakeFd) {
    if (!csv_) return;
    // Laid out from an empty record of the kind, so the header comes first
    // even when the first line says a report is missing.
    const Json layout = StatusReportToJson(kind_, StatusRecordOfKind(kind_));
    std::vector<std::pair<std::string, const Json*>> cells;
    Flatten(layout, "", cells);
    columns_ = cells.size();
    std::string header = "time,missing,waitedMs";
    for (const auto& cell : cells) header += "," + CsvText(cell.first);
    Write(header);
  }

  void Report(SystemClock::time_point time, const StatusRecord& record) {
    const Json fields = StatusReportToJson(kind_, record);
    const std::string when = kt3console::FormatIsoTime(time);
    if (!csv_) {
      Json line = Json::object();
      line["time"] = when;
      for (const auto& [key, value] : fields.items()) line[key] = value;
      Write(line.dump());
      return;
    }
    std::vector<std::pair<std::string, const Json*>> cells;
    Flatten(fields, "", cells);
    std::string row = when + ",0,";
    for (const auto& cell : cells) row += "," + CsvCell(*cell.second);
    Write(row);
  }

  void Missing(SystemClock::time_point time, std::int64_t waitedMs) {
    const std::string when = kt3console::FormatIsoTime(time);
    if (!csv_) {
      Write(Json{{"time", when}, {"missing", true}, {"waitedMs", waitedMs}}.dump());
      return;
    }
    Write(when + ",1," + std::to_string(waitedMs) + std::string(columns_, ','));
  }

 private:
  // A monitoring system reading a pipe must see each line as it happens, so
  // nothing is buffered.
  void Write(const std::string& line) const { WriteLine(line + '\n', wakeFd_); }

  unsigned kind_;
  bool csv_;
  int wakeFd_;
  std::size_t columns_ = 0;
};

std::int64_t MillisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

int RunWatch(const Invocation& run, const WatchOptions& watch) {
  const GlobalOptions& options = run.options;
  const int missingAfterMs = MissingAfterMs(watch.intervalMs);
  const WakePipe wake;
  auto settings = MakeLibrarySettings(options);
  // Each wait lasts until the report counts as missing instead of being cut
  // into short steps: every wait begins by dropping what queued, so a report
  // arriving between two steps would be lost.
  settings->timing.statusWaitMs = missingAfterMs;
  settings->statusWaitCancelFd = wake.readFd();
  // watch follows the receiver's own reports, so it listens for them.
  const auto session = Session::Open(run, Credentials::NotNeeded, std::move(settings), Opening::Listen);
  const StopSignals stop(wake);
  FeedWriter writer(session->kind(), watch.csv, wake.readFd());

  StatusRecord record;
  std::int64_t lines = 0;
  SteadyClock::time_point lastReport = SteadyClock::now();
  SteadyClock::time_point lastLine = lastReport;
  while (!stop.requested() && (watch.count == 0 || lines < watch.count)) {
    const SteadyClock::time_point started = SteadyClock::now();
    const ResultCode result = GetStatus(session->handle(), record);
    if (stop.requested()) break;
    const SteadyClock::time_point now = SteadyClock::now();
    if (result == kSuccess) {
      writer.Report(SystemClock::now(), record);
      lastReport = lastLine = now;
      ++lines;
    } else if (MillisecondsBetween(lastLine, now) + kDeadlineSlackMs >= missingAfterMs) {
      writer.Missing(SystemClock::now(), MillisecondsBetween(lastReport, now));
      lastLine = now;
      ++lines;
    } else if (MillisecondsBetween(started, now) < kEarlyFailurePauseMs) {
      stop.Pause(kEarlyFailurePauseMs);
    }
  }
  return kExitSuccess;
}

}  // namespace

void AddWatchCommand(CLI::App& app, CommandContext& context) {
  CLI::App* watch = app.add_subcommand(
      "watch", "Print one line per status report as it arrives (JSON, or CSV with --csv), for monitoring");
  watch->footer(kWatchFooter);
  watch
      ->add_option("--interval-ms", context.watch.intervalMs,
                   "The receiver's status interval; a report is missing after 2.5 of them")
      ->check(NumberIn(kWatchIntervalMinMs, kWatchIntervalMaxMs))
      ->capture_default_str();
  watch->add_option("--count", context.watch.count, "Stop after N lines (missing lines count)")
      ->check(NumberIn(1, std::numeric_limits<std::int64_t>::max()));
  watch->add_flag("--csv", context.watch.csv, "CSV with a header line instead of JSON lines");
  watch->callback([&context] {
    context.command = Command{.several = Several::No, .prepare = Directly([&context](const Invocation& run) {
                                return RunWatch(run, context.watch);
                              })};
  });
  NoteProgramOptions(*watch, kUsesReceiver);
}

}  // namespace kt3::cli
