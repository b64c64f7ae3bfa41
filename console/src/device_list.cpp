// SPDX-License-Identifier: Apache-2.0
#include "kt3console/device_list.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"
#include "kt3console/display_text.h"

namespace kt3console {
namespace {

// Has one %s, which AddByAddress fills with the dotted address; its snprintf into a 512-byte
// buffer cuts the text short rather than writing past it.
constexpr const char* kNoAnswerFormat =
    "The receiver at %s did not answer the status request. Receivers of kinds 3 to 6 and 8 never do: "
    "they are listed once their status reports reach this host (set their status destination to this "
    "host's address, or to the subnet's broadcast address).";
constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";

// A MAC equal to a value-initialised MacAddress counts as not known, and both matchers below then
// fall back to the IPv4 address.
bool KnownMac(const kt3::MacAddress& mac) { return mac != kt3::MacAddress{}; }

// A remembered entry stands for a receiver: by its MAC address once a report
// named it, else by the address it was added with.
bool Matches(const RememberedReceiver& r, const kt3::DeviceInfo& info) {
  // A remembered MAC is compared even when the report carries none, so an entry with MAC M does
  // not match a MAC-less report from its own IP.
  return KnownMac(r.mac) ? r.mac == info.mac : r.ip == info.ip;
}

// The MAC decides only when both sides know it; otherwise the IP does, so a row with MAC M and an
// asked answer without a MAC at the same IP count as one receiver.
bool SameReceiver(const kt3::DeviceInfo& a, const kt3::DeviceInfo& b) {
  return KnownMac(a.mac) && KnownMac(b.mac) ? a.mac == b.mac : a.ip == b.ip;
}

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// Keeps bytes from 0x20 up except DEL, so tabs and newlines vanish while bytes of 0x80 and above
// stay; the length cap counts kept bytes, e.g. "a\tb" gives "ab".
std::string CleanReceiverName(const std::string& name) {
  std::string clean;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean.push_back(c);
    if (clean.size() == kMaxReceiverNameLength) break;
  }
  return clean;
}

// All or nothing: a bad IP, a non-empty but bad MAC, or a kind that is not a whole decimal string
// up to 0xFFFF yields no entry ("12a" fails the end check, "70000" the range). An empty MAC leaves
// the value-initialised one, so the entry matches by IP; the name is cleaned, never rejected.
std::optional<RememberedReceiver> RememberedFromText(const std::string& ip, const std::string& mac,
                                                     const std::string& kind, const std::string& name) {
  RememberedReceiver r;
  if (!kt3::ParseIpv4(ip, r.ip)) return std::nullopt;
  if (!mac.empty() && !kt3::ParseMac(mac, r.mac)) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(kind.data(), kind.data() + kind.size(), value);
  if (error != std::errc() || end != kind.data() + kind.size() || value > 0xFFFF) return std::nullopt;
  r.kind = static_cast<kt3::DeviceKind>(value);
  r.name = CleanReceiverName(name);
  return r;
}

const char* RowStateText(RowState state) {
  switch (state) {
    case RowState::Reporting:
      return "reporting";
    case RowState::Silent:
      return "silent";
    case RowState::NotHeard:
      return "not heard";
    case RowState::Asked:
      return "answered request";
  }
  return "";
}

const char* ColumnTitle(DeviceColumn column) {
  switch (column) {
    case DeviceColumn::Name:
      return "Name";
    case DeviceColumn::Model:
      return "Model";
    case DeviceColumn::Ip:
      return "IP";
    case DeviceColumn::StatusPort:
      return "Status Port";
    case DeviceColumn::Mac:
      return "MAC";
    case DeviceColumn::Carrier:
      return "Carrier";
    case DeviceColumn::DataLock:
      return "Data Lock";
    case DeviceColumn::Strength:
      return "Signal %";
    case DeviceColumn::Vber:
      return "VBER";
    case DeviceColumn::Uncorrectables:
      return "Uncorrectables";
    case DeviceColumn::SecondsSince:
      return "Last Report (s)";
    case DeviceColumn::State:
      return "State";
    case DeviceColumn::Count:
      break;
  }
  return "";
}

std::optional<double> CellNumber(const DeviceRow& row, DeviceColumn column) {
  switch (column) {
    case DeviceColumn::Ip:
      // 127.0.0.3 before 127.0.0.20.
      return static_cast<double>((std::uint32_t{row.info.ip[0]} << 24) |
                                 (std::uint32_t{row.info.ip[1]} << 16) |
                                 (std::uint32_t{row.info.ip[2]} << 8) | row.info.ip[3]);
    case DeviceColumn::StatusPort:
      if (row.info.statusPort != 0) return row.info.statusPort;
      return std::nullopt;
    case DeviceColumn::Strength:
      if (row.figures && row.figures->hasTuner) return row.figures->signalStrengthPercent;
      return std::nullopt;
    case DeviceColumn::Vber:
      if (row.figures && row.figures->hasTuner) return row.figures->viterbiBitErrorRatio;
      return std::nullopt;
    case DeviceColumn::Uncorrectables:
      if (row.figures) return static_cast<double>(row.uncorrectables);
      return std::nullopt;
    case DeviceColumn::SecondsSince:
      return row.secondsSinceReport;
    default:
      return std::nullopt;
  }
}

// Blanks the same cells CellNumber leaves without a number, plus a Model of kKindUnknown and an
// unknown MAC, so the text and the sort key agree.
std::string CellText(const DeviceRow& row, DeviceColumn column) {
  const bool tuner = row.figures && row.figures->hasTuner;
  switch (column) {
    case DeviceColumn::Name:
      return row.name;
    case DeviceColumn::Model:
      return row.info.kind == kt3::kKindUnknown ? std::string() : std::string(kt3::KindName(row.info.kind));
    case DeviceColumn::Ip:
      return kt3::FormatIpv4(row.info.ip);
    case DeviceColumn::StatusPort:
      return row.info.statusPort != 0 ? std::to_string(row.info.statusPort) : std::string();
    case DeviceColumn::Mac:
      return KnownMac(row.info.mac) ? kt3::FormatMac(row.info.mac) : std::string();
    case DeviceColumn::Carrier:
      return tuner ? (row.figures->carrierLocked ? kYes : kNo) : "";
    case DeviceColumn::DataLock:
      return tuner ? (row.figures->dataLocked ? kYes : kNo) : "";
    case DeviceColumn::Strength:
      return tuner ? Printf("%.0f", row.figures->signalStrengthPercent) : "";
    case DeviceColumn::Vber:
      return tuner ? Printf("%4.2e", row.figures->viterbiBitErrorRatio) : "";
    case DeviceColumn::Uncorrectables:
      return row.figures ? std::to_string(row.uncorrectables) : "";
    case DeviceColumn::SecondsSince:
      return row.secondsSinceReport ? Printf("%.0f", *row.secondsSinceReport) : "";
    case DeviceColumn::State:
      return RowStateText(row.state);
    case DeviceColumn::Count:
      break;
  }
  return "";
}

DeviceList::DeviceList(std::vector<RememberedReceiver> remembered) : remembered_(std::move(remembered)) {}

// Builds the table in three passes: heard receivers, then asked answers, then remembered entries.
// Each listed check scans the rows built so far, so a receiver appears once with the state of its
// earliest pass; inUse marks rows only when given.
std::vector<DeviceRow> DeviceList::rows(const std::vector<HeardReceiver>& heard, SteadyTime now,
                                        const kt3::DeviceInfo* inUse) const {
  std::vector<DeviceRow> rows;
  // Clamps to zero a time stamped after now.
  const auto seconds = [&](SteadyTime at) {
    return std::max(0.0, std::chrono::duration<double>(now - at).count());
  };
  // The first matching remembered entry gives the name and sets the flag; with no match the flag
  // keeps its default and the name is empty.
  const auto nameOf = [&](const kt3::DeviceInfo& info, bool& remembered) {
    for (const RememberedReceiver& r : remembered_) {
      if (Matches(r, info)) {
        remembered = true;
        return r.name;
      }
    }
    return std::string();
  };
  for (const HeardReceiver& h : heard) {
    DeviceRow row;
    row.info = h.info;
    row.name = nameOf(h.info, row.remembered);
    row.state = h.silent ? RowState::Silent : RowState::Reporting;
    row.figures = h.latest;
    row.uncorrectables = h.uncorrectables;
    row.secondsSinceReport = seconds(h.lastReport);
    rows.push_back(row);
  }
  const auto listed = [&](const kt3::DeviceInfo& info) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const DeviceRow& r) { return SameReceiver(r.info, info); });
  };
  for (const Asked& a : asked_) {
    if (listed(a.info)) continue;
    DeviceRow row;
    row.info = a.info;
    row.name = nameOf(a.info, row.remembered);
    row.state = RowState::Asked;
    row.figures = a.figures;
    // The count comes from the single answered report.
    row.uncorrectables = a.figures.uncorrectableBlocks;
    row.secondsSinceReport = seconds(a.at);
    rows.push_back(row);
  }
  for (const RememberedReceiver& r : remembered_) {
    // A remembered entry carries no status port, so its DeviceInfo keeps the default one; the row
    // gets no figures or report age either.
    kt3::DeviceInfo info;
    info.ip = r.ip;
    info.mac = r.mac;
    info.kind = r.kind;
    if (listed(info)) continue;
    DeviceRow row;
    row.info = info;
    row.name = r.name;
    row.remembered = true;
    row.state = RowState::NotHeard;
    rows.push_back(row);
  }
  if (inUse != nullptr) {
    for (DeviceRow& row : rows) row.inUse = SameReceiver(row.info, *inUse);
  }
  return rows;
}

bool DeviceList::remember(const kt3::DeviceInfo& info) {
  for (RememberedReceiver& r : remembered_) {
    if (!Matches(r, info) && !(KnownMac(info.mac) && !KnownMac(r.mac) && r.ip == info.ip)) continue;
    RememberedReceiver updated = r;
    updated.ip = info.ip;
    if (KnownMac(info.mac)) updated.mac = info.mac;
    if (info.kind != kt3::kKindUnknown) updated.kind = info.kind;
    if (updated == r) return false;
    r = updated;
    return true;
  }
  RememberedReceiver added;
  added.ip = info.ip;
  added.mac = info.mac;
  added.kind = info.kind;
  remembered_.push_back(added);
  return true;
}

// Drops every matching remembered entry and every asked answer from the same receiver; the result
// is true only if a remembered entry went, so forgetting a receiver that was only asked returns
// false.
bool DeviceList::forget(const DeviceRow& row) {
  const auto before = remembered_.size();
  std::erase_if(remembered_, [&](const RememberedReceiver& r) { return Matches(r, row.info); });
  std::erase_if(asked_, [&](const Asked& a) { return SameReceiver(a.info, row.info); });
  return remembered_.size() != before;
}

// Stores the cleaned name on the first matching entry, returning false when it is unchanged.
bool DeviceList::rename(const DeviceRow& row, const std::string& name) {
  const std::string clean = CleanReceiverName(name);
  for (RememberedReceiver& r : remembered_) {
    if (!Matches(r, row.info)) continue;
    if (r.name == clean) return false;
    r.name = clean;
    return true;
  }
  // Naming a receiver that was only heard remembers it.
  remember(row.info);
  // Names each entry matching after remember; this path always returns true.
  for (RememberedReceiver& r : remembered_) {
    if (Matches(r, row.info)) r.name = clean;
  }
  return true;
}

// Keeps one answer per receiver: an earlier one from the same receiver is dropped before the new
// one is appended, so answers stay in arrival order.
void DeviceList::asked(const kt3::DeviceInfo& info, const ReportFigures& figures, SteadyTime at) {
  std::erase_if(asked_, [&](const Asked& a) { return SameReceiver(a.info, info); });
  asked_.push_back(Asked{info, figures, at});
}

// A reporting row opens on its status port; a silent, asked or unheard one does too unless its
// kind is unknown or authenticated, which takes a request.
OpenWay DeviceList::WayFor(const DeviceRow& row) {
  if (row.state == RowState::Reporting) return OpenWay::StatusPort;
  if (row.info.kind == kt3::kKindUnknown || kt3::IsAuthenticatedKind(row.info.kind)) return OpenWay::Request;
  return OpenWay::StatusPort;
}

// Asks the receiver at ip for its information and latest status while the UI shows busy. It
// returns true only when the open and both reads succeed, after recording the answer with asked so
// the row shows as asked; either way the address is remembered, with whatever GetDeviceInfo wrote
// into info.
bool AddByAddress(DeviceList& list, ReceiverLibrary& library, Ui& ui, const kt3::Ipv4& ip,
                  const ConsoleTiming& timing) {
  kt3::DeviceInfo info;
  info.ip = ip;
  kt3::StatusRecord record;
  bool answered = false;
  ui.runBusy([&] {
    kt3::ResultCode error = kt3::kSuccess;
    const kt3::ReceiverHandle handle =
        library.OpenReceiverByRequest(ip, kt3::MacAddress{}, timing.reachabilityTimeoutMs, error);
    if (handle == nullptr) return;
    answered = library.GetDeviceInfo(handle, info) == kt3::kSuccess &&
               library.GetLatestStatus(handle, record) == kt3::kSuccess;
    // A handle that opened is closed whether or not the reads worked.
    library.CloseReceiver(handle);
  });
  if (!answered) {
    char text[512];
    std::snprintf(text, sizeof text, kNoAnswerFormat, kt3::FormatIpv4(ip).c_str());
    ui.message(text, kAddByAddressTitle, MessageIcon::Information);
    list.remember(info);
    return false;
  }
  // The current time marks the answer, so the row's report age starts at zero.
  list.asked(info, FiguresOfReport(info.kind, record), std::chrono::steady_clock::now());
  list.remember(info);
  return true;
}

}  // namespace kt3console
