// SPDX-License-Identifier: Apache-2.0
#include "fleet.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "errors.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Failed receivers named in the summary; the lines above name them all.
constexpr std::size_t kFailuresNamed = 10;

struct Outcome {
  bool ok = false;
  int exitCode = kExitLibraryFailure;
  ResultCode code = kFailure;
  std::string message;
  CapturedOutput output;
};

// What the command printed, on one line: its lines joined with "; ".
std::string OneLine(const std::string& text) {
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

Outcome RunOne(const ReceiverTarget& target, const std::function<int()>& action) {
  Outcome outcome;
  {
    const TargetScope scope(target);
    const CaptureScope capture(outcome.output);
    try {
      outcome.exitCode = action();
      outcome.ok = outcome.exitCode == kExitSuccess;
    } catch (const CommandError& e) {
      outcome.exitCode = e.exitCode();
      outcome.code = e.code();
      outcome.message = e.what();
    } catch (const std::exception& e) {
      outcome.message = std::string("error: ") + e.what();
    }
  }
  if (!outcome.ok && outcome.message.empty())
    outcome.message = "failed (exit status " + std::to_string(outcome.exitCode) + ")";
  return outcome;
}

void Print(const GlobalOptions& options, const ReceiverTarget& target, const Outcome& outcome) {
  if (options.json) {
    Json line;
    line["ip"] = target.ip;
    line["ok"] = outcome.ok;
    if (outcome.ok) {
      line["result"] = outcome.output.json ? *outcome.output.json : Json(nullptr);
    } else {
      line["error"] = Json{{"code", outcome.code}, {"message", outcome.message}};
    }
    std::cout << line.dump() << '\n' << std::flush;
    return;
  }
  const std::string text = outcome.ok ? OneLine(outcome.output.text) : "failed: " + OneLine(outcome.message);
  std::cout << target.ip << "  " << (text.empty() ? "ok" : text) << '\n' << std::flush;
}

}  // namespace

int RunOnReceivers(const GlobalOptions& options, const std::vector<ReceiverTarget>& targets,
                   const std::function<int()>& action, const FleetRun& run) {
  std::vector<std::optional<Outcome>> outcomes(targets.size());
  std::mutex mutex;
  std::size_t printed = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};

  SharePasswordAcrossReceivers();
  auto work = [&] {
    for (std::size_t i = next++; i < targets.size(); i = next++) {
      Outcome outcome;
      if (run.stopWhen && run.stopWhen()) {
        outcome.message = "not attempted: interrupted";
      } else if (run.stopAtFirstFailure && failed) {
        outcome.message = "not attempted: an earlier receiver failed (--keep-going goes on after a failure)";
      } else {
        outcome = RunOne(targets[i], action);
      }
      if (!outcome.ok) failed = true;
      std::lock_guard lock(mutex);
      outcomes[i] = std::move(outcome);
      // Lines come out in input order, each as soon as those before it are done.
      while (printed < outcomes.size() && outcomes[printed]) {
        Print(options, targets[printed], *outcomes[printed]);
        ++printed;
      }
    }
  };
  const std::size_t threads =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(run.jobs, 1)), 1, targets.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  ForgetSharedPassword();

  std::size_t succeeded = 0, usageFailures = 0;
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (outcomes[i]->ok) {
      ++succeeded;
    } else {
      failures.push_back(targets[i].ip);
      if (outcomes[i]->exitCode == kExitUsage) ++usageFailures;
    }
  }
  std::string summary = "kt3ctl: " + std::to_string(targets.size()) +
                        " receivers: " + std::to_string(succeeded) + " succeeded, " +
                        std::to_string(failures.size()) + " failed";
  for (std::size_t i = 0; i < failures.size() && i < kFailuresNamed; ++i)
    summary += (i == 0 ? " (" : ", ") + failures[i];
  if (failures.size() > kFailuresNamed) summary += ", ...";
  if (!failures.empty()) summary += ")";
  std::cerr << summary << '\n' << std::flush;
  if (failures.empty()) return kExitSuccess;
  return usageFailures == targets.size() ? kExitUsage : kExitLibraryFailure;
}

}  // namespace kt3::cli
