// SPDX-License-Identifier: Apache-2.0
// What commands print: JSON with --json, otherwise text in the console's
// formats ("%u (0x%x)" for PIDs, "a.b.c.d" and ":port"). A command prints
// only through the Output it is handed, so that on several receivers every
// line can be put under its receiver's address.
#pragma once

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "json/json_fields.h"
#include "options.h"

namespace kt3::cli {

class Output {
 public:
  virtual ~Output() = default;
  // The command's result: its record (what --json prints; nothing for a
  // write, whose exit status tells), the text a person reads, and a one-line
  // summary of it for a run on several receivers (empty: the text on one line).
  virtual void Result(const std::optional<Json>& record, const std::string& text,
                      const std::string& summary) = 0;
  // Text that belongs on standard output as it happens (progress).
  virtual void Text(const std::string& text) = 0;
  // A line for standard error: what was changed on the way, a step that failed.
  virtual void Note(const std::string& line) = 0;
  // What stands for the text printed so far on a run on several receivers.
  virtual void Summary(const std::string& line) = 0;
};

// A run on one receiver: standard output and standard error as they are.
class StandardOutput : public Output {
 public:
  explicit StandardOutput(bool json) : json_(json) {}
  void Result(const std::optional<Json>& record, const std::string& text,
              const std::string& summary) override;
  void Text(const std::string& text) override;
  void Note(const std::string& line) override;
  void Summary(const std::string&) override {}

 private:
  bool json_;
};

// A run on one of several receivers: kept until the receiver's turn to print.
class CapturedOutput : public Output {
 public:
  void Result(const std::optional<Json>& record, const std::string& text,
              const std::string& summary) override;
  void Text(const std::string& text) override { text_ += text; }
  void Note(const std::string& line) override { notes_.push_back(line); }
  void Summary(const std::string& line) override { summary_ = line; }

  const std::string& text() const { return text_; }
  const std::optional<Json>& record() const { return record_; }
  const std::string& summary() const { return summary_; }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::string text_;
  std::optional<Json> record_;
  std::string summary_;
  std::vector<std::string> notes_;
};

// One command's run on one receiver: the options with that receiver's
// address, MAC address and status port in place, and where it prints.
struct Invocation {
  GlobalOptions options;
  Output& output;
};

std::string RenderText(const Json& json);
// A record: JSON or text as the options say; `lead` comes before the text
// form, `summary` stands for it on a run on several receivers.
void Emit(const Invocation& run, const Json& json, const std::string& summary = {},
          const std::string& lead = {});
// A one-line confirmation of a write; JSON output stays empty, the exit
// status tells the result.
void Confirm(const Invocation& run, const std::string& text);

// Writes and flushes `text` on standard output; a failure is kept for
// FinishStandardOutput to report.
void WriteStandardOutput(const std::string& text);

// Flushes and closes standard output at the end of a run. A full disk, a
// closed pipe or any other write error is the text to report; nothing when
// everything written arrived.
std::optional<std::string> FinishStandardOutput();

}  // namespace kt3::cli
