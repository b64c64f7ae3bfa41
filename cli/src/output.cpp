// SPDX-License-Identifier: Apache-2.0
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace kt3::cli {

namespace {

// Fields the console shows as "%u (0x%x)".
bool IsPidField(const std::string& name) {
  static const std::set<std::string> kPidFields = {"pids", "pmtPids", "keyPids", "pid"};
  return kPidFields.count(name) != 0;
}

// Strings print without their quotes. An unsigned number under a PID name prints in both bases,
// e.g. 256 as "256 (0x100)". Anything else, a negative number under a PID name included, prints as
// its JSON text.
std::string Scalar(const std::string& name, const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (IsPidField(name) && value.is_number_unsigned()) {
    char text[32];
    const auto number = value.get<unsigned>();
    std::snprintf(text, sizeof text, "%u (0x%x)", number, number);
    return text;
  }
  return value.dump();
}

std::string Inline(const Json& object) {
  // A destination reads as "a.b.c.d:port".
  if (object.size() == 2 && object.contains("ip") && object.contains("port")) {
    return object["ip"].get<std::string>() + ":" + object["port"].dump();
  }
  std::string text;
  for (const auto& [key, value] : object.items()) {
    text += (text.empty() ? "" : "  ") + key + " " + Scalar(key, value);
  }
  return text;
}

}  // namespace

namespace {

// Consecutive array fields of one length are the columns of one table.
struct Column {
  std::string name;
  const Json* values;
};

// A single array of scalars (or an empty one) not named as PIDs prints on one line as "name: v1
// v2". Anything else becomes a table with one row per index of the first column. This relies on
// every column having the first column's length, which RenderText guarantees.
std::string RenderTable(const std::vector<Column>& columns) {
  if (columns.size() == 1 && !IsPidField(columns[0].name) &&
      (columns[0].values->empty() || !(*columns[0].values)[0].is_object())) {
    std::string line = columns[0].name + ":";
    for (const auto& value : *columns[0].values) line += " " + Scalar(columns[0].name, value);
    return line + "\n";
  }
  std::string text = "entry";
  for (const auto& c : columns) text += "  " + c.name;
  text += "\n";
  for (std::size_t i = 0; i < columns[0].values->size(); ++i) {
    text += "[" + std::to_string(i) + "]";
    for (const auto& c : columns) {
      const Json& value = (*c.values)[i];
      text += "  " + (value.is_object() ? Inline(value) : Scalar(c.name, value));
    }
    text += "\n";
  }
  return text;
}

}  // namespace

// Scalars print as "key: value" lines, and consecutive arrays of one length gather into one table.
// For example, {"pids":[1,2],"names":["a","b"],"count":3} gives a two-column table with rows [0]
// and [1], then "count: 3".
std::string RenderText(const Json& json) {
  std::string text;
  std::vector<Column> table;
  auto flush = [&] {
    if (!table.empty()) text += RenderTable(table);
    table.clear();
  };
  for (const auto& [key, value] : json.items()) {
    if (!value.is_array()) {
      flush();
      text += key + ": " + Scalar(key, value) + "\n";
      continue;
    }
    // An array of another length starts a new table, so a shorter column is never indexed past its
    // end.
    if (!table.empty() && table[0].values->size() != value.size()) flush();
    // Column keeps a pointer into json, which outlives the table because both are used only within
    // this call.
    table.push_back({key, &value});
  }
  flush();
  return text;
}

namespace {

// The reason of the first failed write, for the message at the end: the
// stream itself keeps only that it failed.
int gWriteError = 0;

}  // namespace

void WriteStandardOutput(const std::string& text) {
  // errno is cleared first so that a value read after a failure belongs to this write. Only the
  // first failure's reason is kept.
  errno = 0;
  std::cout << text << std::flush;
  if (!std::cout && gWriteError == 0) gWriteError = errno;
}

void StandardOutput::Result(const std::optional<Json>& record, const std::string& text, const std::string&) {
  // With --json only the record prints, and a write without a record prints nothing. The summary
  // matters only on several receivers.
  if (json_) {
    if (record) WriteStandardOutput(record->dump(2) + '\n');
    return;
  }
  WriteStandardOutput(text);
}

void StandardOutput::Text(const std::string& text) { WriteStandardOutput(text); }

void StandardOutput::Note(const std::string& line) { std::cerr << line << '\n' << std::flush; }

void CapturedOutput::Result(const std::optional<Json>& record, const std::string& text,
                            const std::string& summary) {
  // Record and summary are replaced by each call, while text accumulates together with what Text
  // added.
  record_ = record;
  text_ += text;
  summary_ = summary;
}

void Emit(const Invocation& run, const Json& json, const std::string& summary, const std::string& lead) {
  run.output.Result(json, run.options.json ? std::string() : lead + RenderText(json), summary);
}

void Confirm(const Invocation& run, const std::string& text) {
  run.output.Result(std::nullopt, run.options.json ? std::string() : text + "\n", {});
}


// The C++ stream is flushed first, then stdio, then the file is closed. The reason reported is the
// first nonzero errno from these steps, else the one WriteStandardOutput kept.
std::optional<std::string> FinishStandardOutput() {
  errno = 0;
  std::cout.flush();
  int error = errno;
  const bool streamFailed = !std::cout;
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || streamFailed;
  if (error == 0) error = errno;
  if (error == 0) error = gWriteError;
  // Some errors (a full disk behind a network file system) show only when
  // the file is closed.
  // A standard output that was never open has nothing to lose.
  if (std::fclose(stdout) != 0 && !failed && errno != EBADF) {
    failed = true;
    error = errno;
  }
  if (!failed) return std::nullopt;
  std::string text = "the output could not be written to standard output";
  if (error != 0) text += std::string(" (") + std::strerror(error) + ")";
  return text;
}

}  // namespace kt3::cli
