// SPDX-License-Identifier: Apache-2.0
// status on several receivers, for people: one row per receiver under a
// header, chosen columns of its report. Widths are fixed so that each row
// can be printed as soon as its receiver is done.
#pragma once

#include <string>
#include <vector>

#include "json/json_fields.h"

namespace kt3::cli {

// The columns when --output is not given.
inline constexpr const char* kDefaultStatusColumns = "address,kind,carrier,data,signal,vber,uncorrectables";

class StatusTable {
 public:
  // "FIELD,..." (--output): the named columns (address, kind, carrier, data,
  // signal, vber, uncorrectables) or any field of status --json. An unknown
  // name is a usage error listing the names.
  explicit StatusTable(const std::string& columns);
  std::string Header() const;
  // The row of a receiver from what status --json prints for it; a field
  // its kind does not report shows as "-".
  std::string Row(const std::string& ip, const Json& report) const;
  // The row of a receiver that failed: its address, then the reason.
  std::string FailedRow(const std::string& ip, const std::string& reason) const;

 private:
  struct Column {
    std::string name;
    std::size_t width;
  };
  std::string Cell(const Column& column, const std::string& ip, const Json& report) const;
  std::vector<Column> columns_;
};

}  // namespace kt3::cli
