// SPDX-License-Identifier: Apache-2.0
#include "fleet.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>

#include "errors.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Failed receivers named in the summary; the lines above name them all.
constexpr std::size_t kFailuresNamed = 10;

// Also a marker: the summary compares messages with it to count receivers skipped for a stop apart
// from failures.
constexpr const char* kInterrupted = "not attempted: interrupted";

// The defaults describe a receiver never attempted: not contacted, exit status 1, code kFailure.
struct Outcome {
  bool ok = false;
  bool contacted = false;  // the command ran on it
  int exitCode = kExitLibraryFailure;
  ResultCode code = kFailure;
  std::string message;
  CapturedOutput output;
};

// What the command printed, on one line: its lines joined with "; ".
std::string OneLine(const std::string& text) {
  // For example "a\n  b\r\n\nc" gives "a; b; c": leading blanks are dropped, and empty lines, "\r"
  // included, add nothing.
  std::string line;
  std::string current;
  auto flush = [&] {
    const auto first = current.find_first_not_of(" \t");
    if (first != std::string::npos) line += (line.empty() ? "" : "; ") + current.substr(first);
    current.clear();
  };
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return line;
}

// A leading "error: " would only repeat what the prefix says.
std::string WithoutErrorWord(const std::string& message) {
  // rfind at position 0 tests for the prefix only. 7 is the length of "error: ".
  return message.rfind("error: ", 0) == 0 ? message.substr(7) : message;
}

// Marks the receiver contacted before the action runs. Anything the action prints is captured into
// outcome.output for Print.
Outcome RunOne(const GlobalOptions& options, const ReceiverTarget& target, const ReceiverAction& action) {
  Outcome outcome;
  outcome.contacted = true;
  try {
    const Invocation run{OptionsForReceiver(options, target), outcome.output};
    outcome.exitCode = action(run);
    outcome.ok = outcome.exitCode == kExitSuccess;
  } catch (const CommandError& e) {
    outcome.exitCode = e.exitCode();
    outcome.code = e.code();
    outcome.message = WithoutErrorWord(e.what());
  } catch (const std::exception& e) {
    outcome.message = e.what();
  }
  // A nonzero return without an exception still needs a message, for example "failed (exit status
  // 2)".
  if (!outcome.ok && outcome.message.empty())
    outcome.message = "failed (exit status " + std::to_string(outcome.exitCode) + ")";
  return outcome;
}

void Print(const GlobalOptions& options, const std::optional<FleetTable>& table, const ReceiverTarget& target,
           const Outcome& outcome) {
  // Notes first, so that what a receiver's line says follows what happened on the way.
  for (const std::string& note : outcome.output.notes()) std::cerr << target.ip << "  " << note << '\n';
  std::cerr << std::flush;
  // One NDJSON object per receiver. A success that captured no record gives "result": null, and
  // the error code is kFailure unless a CommandError carried one.
  if (options.json) {
    Json line;
    line["ip"] = target.ip;
    line["ok"] = outcome.ok;
    if (outcome.ok) {
      line["result"] = outcome.output.record() ? *outcome.output.record() : Json(nullptr);
    } else {
      line["error"] = Json{{"code", outcome.code}, {"message", outcome.message}};
    }
    WriteStandardOutput(line.dump() + '\n');
    return;
  }
  std::string text;
  if (!outcome.ok) {
    const std::string reason = OneLine(outcome.message);
    text = table ? table->failedRow(target.ip, reason) : target.ip + "  failed: " + reason;
  } else if (table && outcome.output.record()) {
    text = table->row(target.ip, *outcome.output.record());
  } else {
    // Prefers the command's summary, then its printed text folded onto one line, then "ok".
    std::string said = outcome.output.summary();
    if (said.empty()) said = OneLine(outcome.output.text());
    text = target.ip + "  " + (said.empty() ? "ok" : said);
  }
  WriteStandardOutput(text + '\n');
}

// SIGINT, SIGTERM and SIGHUP stop the run from starting further receivers;
// those in flight finish, so that every receiver's line says what it holds.
// A second signal ends the process as it would have without this.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
// Records the last signal number. The worker loop checks it before starting each receiver.
extern "C" void OnStop(int signalNumber) { gStopSignal.store(signalNumber); }

class StopSignals {
 public:
  StopSignals() {
    gStopSignal.store(0);
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action after the first delivery, so a second signal ends
    // the process.
    action.sa_flags = SA_RESETHAND;
    // The earlier dispositions are saved here and put back by the destructor.
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, kSignals.size()> previous_{};
};

std::string Receivers(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " receiver" : " receivers");
}

}  // namespace

// For example "error: timeout" becomes "kt3ctl: timeout".
std::string ErrorLine(const std::string& message) { return "kt3ctl: " + WithoutErrorWord(message); }

int JobsFor(const GlobalOptions& options, std::size_t receivers) {
  if (options.jobs > 0) return options.jobs;
  // For example, 0 receivers give 1 and 1000 give 256. An explicit --jobs is returned as it stands
  // and limited to the receiver count by the caller.
  return static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(receivers, 1), kDefaultMaxJobs));
}

int RunOnReceivers(const GlobalOptions& options, const std::vector<ReceiverTarget>& targets,
                   const Command& command, const FleetRun& run) {
  ReceiverAction action;
  std::optional<FleetTable> table;
  try {
    // The prepare step runs once for all receivers. A table is built only for text output.
    action = command.prepare();
    if (command.table && !options.json) table = command.table();
  } catch (const CommandError& e) {
    // Refused before anything was sent: said once, not once per receiver.
    std::cerr << ErrorLine(e.what()) << '\n' << ErrorLine(Receivers(targets.size()) + ": none contacted") << '\n'
              << std::flush;
    return e.exitCode();
  }

  // Each slot stays empty until its receiver is done. In-order printing relies on that.
  std::vector<std::optional<Outcome>> outcomes(targets.size());
  std::mutex mutex;
  std::size_t printed = 0;
  // Each fetch-and-increment hands one index to exactly one worker.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  if (table) WriteStandardOutput(table->header + '\n');

  const StopSignals signals;
  SharePasswordAcrossReceivers();
  auto work = [&] {
    for (std::size_t i = next++; i < targets.size(); i = next++) {
      Outcome outcome;
      // Receivers not yet started after a signal, or after the command's own stop, are recorded as
      // not contacted with kInterrupted.
      if (gStopSignal.load() != 0 || (command.stopWhen && command.stopWhen())) {
        outcome.message = kInterrupted;
      } else if (command.stopAtFirstFailure && failed) {
        outcome.message = "not attempted: an earlier receiver failed (--keep-going goes on after a failure)";
      } else {
        outcome = RunOne(options, targets[i], action);
      }
      // A skipped receiver also sets `failed`.
      if (!outcome.ok) failed = true;
      std::lock_guard lock(mutex);
      outcomes[i] = std::move(outcome);
      // Lines come out in input order, each as soon as those before it are done.
      while (printed < outcomes.size() && outcomes[printed]) {
        Print(options, table, targets[printed], *outcomes[printed]);
        ++printed;
      }
    }
  };
  const int jobs = command.several == Several::OneAtATime ? 1 : JobsFor(options, targets.size());
  // For example, 8 jobs and 3 receivers give 3 workers, the calling thread among them.
  const std::size_t wanted = std::clamp<std::size_t>(static_cast<std::size_t>(jobs), 1, targets.size());
  std::vector<std::thread> pool;
  pool.reserve(wanted);
  // Starts at 1 because the calling thread runs `work` too.
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      pool.push_back(run.startThread(work));
    } catch (const std::system_error& e) {
      // The threads there are do the work; this one is always there.
      std::cerr << ErrorLine("only " + std::to_string(pool.size() + 1) + " of " + std::to_string(wanted) +
                             " workers could be started (" + e.code().message() + "); the receivers are worked on " +
                             std::to_string(pool.size() + 1) + " at a time")
                << '\n'
                << std::flush;
      break;
    }
  }
  work();
  // After the join every slot is filled: each index was claimed, and its outcome was stored before
  // the loop moved on.
  for (std::thread& t : pool) t.join();
  ForgetSharedPassword();

  std::size_t succeeded = 0, usageFailures = 0, contacted = 0, interrupted = 0;
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Outcome& o = *outcomes[i];
    if (o.contacted) ++contacted;
    if (o.ok) {
      ++succeeded;
      continue;
    }
    // Receivers skipped for a stop are counted apart. One skipped after an earlier failure counts
    // as failed.
    if (!o.contacted && o.message == kInterrupted) {
      ++interrupted;
      continue;
    }
    failures.push_back(targets[i].ip);
    if (o.exitCode == kExitUsage) ++usageFailures;
  }
  std::string summary = Receivers(targets.size()) + ": ";
  if (contacted == 0) {
    summary += "none contacted";
  } else {
    summary += std::to_string(succeeded) + " succeeded, " + std::to_string(failures.size()) + " failed";
  }
  // At most ten failed addresses are named, followed by ", ..." when there are more.
  for (std::size_t i = 0; i < failures.size() && i < kFailuresNamed; ++i)
    summary += (i == 0 ? " (" : ", ") + failures[i];
  if (failures.size() > kFailuresNamed) summary += ", ...";
  if (!failures.empty()) summary += ")";
  if (interrupted > 0) summary += ", " + std::to_string(interrupted) + " not attempted (interrupted)";
  std::cerr << ErrorLine(summary) << '\n' << std::flush;
  // For example, SIGINT (2) gives exit status 130.
  if (const int signalNumber = gStopSignal.load(); signalNumber != 0) return 128 + signalNumber;
  if (interrupted > 0) return kExitLibraryFailure;  // the command's own stop (a firmware download)
  if (failures.empty()) return kExitSuccess;
  // Status 2 only when every receiver failed on a usage error. For example, 3 receivers with 2
  // usage failures and 1 other failure give 1.
  return usageFailures == targets.size() ? kExitUsage : kExitLibraryFailure;
}

}  // namespace kt3::cli
