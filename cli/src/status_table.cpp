// SPDX-License-Identifier: Apache-2.0
#include "status_table.h"

#include <cstdio>
#include <set>

#include "errors.h"
#include "json/status_json.h"
#include "kt3comm/api.h"

namespace kt3::cli {

namespace {

// FailedRow pads to this width too, so when address is the first column a failed row's reason
// starts where the second column does.
constexpr std::size_t kAddressWidth = 15;  // 255.255.255.255
// The least width of a column for a status --json field; a longer field name widens it to the
// name's length, so a 14-letter name gets 14.
constexpr std::size_t kOtherFieldWidth = 10;
constexpr const char* kMissing = "-";

struct Named {
  const char* name;
  std::size_t width;
};
// address, kind, carrier, data, signal, vber, uncorrectables
constexpr Named kNamed[] = {{"address", kAddressWidth}, {"kind", 10},   {"carrier", 7},        {"data", 6},
                            {"signal", 8},              {"vber", 9},    {"uncorrectables", 14}};

// Every field status --json prints for some kind.
std::set<std::string> ReportFields() {
  std::set<std::string> fields;
  for (unsigned kind = kKindBeta; kind <= kKindSigma; ++kind) {
    const Json report = StatusReportToJson(kind, StatusRecordOfKind(kind));
    for (const auto& [key, value] : report.items()) fields.insert(key);
  }
  return fields;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Any nonzero number reads as "locked"; a missing or non-numeric field shows as "-".
std::string Lock(const Json& report, const char* field) {
  if (!report.contains(field) || !report[field].is_number()) return kMissing;
  return report[field].get<double>() != 0 ? "locked" : "no";
}

// Formats through printf as a double, for example 0.00012 with "%.1e" gives "1.2e-04"; snprintf
// cuts output past 31 characters.
std::string Number(const Json& value, const char* format) {
  if (!value.is_number()) return kMissing;
  char text[32];
  std::snprintf(text, sizeof text, format, value.get<double>());
  return text;
}

}  // namespace

StatusTable::StatusTable(const std::string& spec) {
  static const std::set<std::string> fields = ReportFields();
  std::size_t start = 0;
  for (;;) {
    // Splits on commas; an empty name, from a doubled or trailing comma as in "address,", matches
    // nothing and ends in the usage error.
    const std::size_t comma = spec.find(',', start);
    const std::string name = spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const Named* named = nullptr;
    for (const Named& n : kNamed) {
      if (name == n.name) named = &n;
    }
    // Built-in names are checked first, so "vber" gets the formatted column even though it is also
    // a report field.
    if (named != nullptr) {
      columns_.push_back({name, named->width});
    } else if (fields.count(name) != 0) {
      columns_.push_back({name, std::max(name.size(), kOtherFieldWidth)});
    } else {
      ThrowUsage("--output: \"" + Printable(name) +
                 "\" is no column; give address, kind, carrier, data, signal, vber, uncorrectables or a "
                 "field of status --json, separated by commas");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::string StatusTable::Header() const {
  std::string line;
  // Columns are joined by two blanks and the trailing padding is trimmed, so a line never ends in
  // blanks.
  for (const Column& c : columns_) line += (line.empty() ? "" : "  ") + Padded(c.name, c.width);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

std::string StatusTable::Cell(const Column& column, const std::string& ip, const Json& report) const {
  const std::string& name = column.name;
  // The built-in names are matched before the generic field lookup, in the same precedence as the
  // constructor.
  if (name == "address") return ip;
  if (name == "kind") return report.contains("kindName") ? report["kindName"].get<std::string>() : kMissing;
  if (name == "carrier") return Lock(report, "signalLock");
  if (name == "data") return Lock(report, "dataLock");
  if (name == "signal") {
    // Rounds to a whole percent: 73.6 gives "74 %".
    return report.contains("signalStrengthPercent") ? Number(report["signalStrengthPercent"], "%.0f %%")
                                                    : kMissing;
  }
  if (name == "vber") return report.contains("vber") ? Number(report["vber"], "%.1e") : kMissing;
  // Other fields show strings without quotes and anything else as JSON text, so the number 5 gives
  // "5".
  if (!report.contains(name)) return kMissing;
  const Json& value = report[name];
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string StatusTable::Row(const std::string& ip, const Json& report) const {
  std::string line;
  // Cells wider than their column are not cut, so they push the later columns of that row to the
  // right.
  for (const Column& c : columns_) line += (line.empty() ? "" : "  ") + Padded(Cell(c, ip, report), c.width);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The chosen columns are ignored; only the address and the reason are shown.
std::string StatusTable::FailedRow(const std::string& ip, const std::string& reason) const {
  return Padded(ip, kAddressWidth) + "  failed: " + reason;
}

}  // namespace kt3::cli
