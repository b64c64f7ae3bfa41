// SPDX-License-Identifier: Apache-2.0
// "&Manage Device List...": every receiver of the site in one list. The rows
// join what the site watch hears now on the status ports with the receivers
// the operator added by address or used before, which are remembered between
// runs (address, MAC address, kind and a name; never a password).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3console/detection.h"
#include "kt3console/report_figures.h"
#include "kt3console/site_watch.h"

namespace kt3console {

inline constexpr const char* kDeviceListTitle = "Manage Device List";
inline constexpr const char* kManageLabel = "Manage";
inline constexpr const char* kAddByAddressLabel = "Add by Address...";
inline constexpr const char* kRemoveLabel = "Remove";
inline constexpr const char* kFilterLabel = "Filter";
inline constexpr const char* kAddByAddressTitle = "Add by Address";
inline constexpr const char* kAddByAddressPrompt = "IP address of the receiver";
// A name longer than this is cut; it is only a label.
inline constexpr std::size_t kMaxReceiverNameLength = 64;

struct RememberedReceiver {
  kt3::Ipv4 ip{};
  kt3::MacAddress mac{};  // zeros until a report has named it
  kt3::DeviceKind kind = kt3::kKindUnknown;
  std::string name;
  bool operator==(const RememberedReceiver&) const = default;
};

// A remembered receiver as the settings hold it, checked: nothing when the
// address or MAC address does not parse or the kind is out of range.
std::optional<RememberedReceiver> RememberedFromText(const std::string& ip, const std::string& mac,
                                                     const std::string& kind, const std::string& name);
// Names are labels: control characters go, and the length is bounded.
std::string CleanReceiverName(const std::string& name);

enum class RowState {
  Reporting,  // heard on the status ports, at its pace
  Silent,     // heard, but no report for 2.5 of its usual intervals
  NotHeard,   // remembered, not heard in this run
  Asked,      // answered a status request; its reports go elsewhere
};
const char* RowStateText(RowState state);  // "reporting", "silent", "not heard", "answered request"

struct DeviceRow {
  kt3::DeviceInfo info;
  std::string name;
  RowState state = RowState::NotHeard;
  bool remembered = false;
  bool inUse = false;  // the receiver the console manages now
  std::optional<ReportFigures> figures;
  std::uint64_t uncorrectables = 0;
  std::optional<double> secondsSinceReport;
};

enum class DeviceColumn {
  Name,
  Model,
  Ip,
  StatusPort,
  Mac,
  Carrier,
  DataLock,
  Strength,
  Vber,
  Uncorrectables,
  SecondsSince,
  State,
  Count
};
inline constexpr int kDeviceColumnCount = static_cast<int>(DeviceColumn::Count);
const char* ColumnTitle(DeviceColumn column);
std::string CellText(const DeviceRow& row, DeviceColumn column);
// The value a numeric column sorts by; nothing for text columns and empty cells.
std::optional<double> CellNumber(const DeviceRow& row, DeviceColumn column);

class DeviceList {
 public:
  explicit DeviceList(std::vector<RememberedReceiver> remembered = {});

  // Heard receivers first (in MAC order), then the remembered and asked ones
  // not heard; `inUse` marks the receiver the console manages.
  std::vector<DeviceRow> rows(const std::vector<HeardReceiver>& heard, SteadyTime now,
                              const kt3::DeviceInfo* inUse) const;

  const std::vector<RememberedReceiver>& remembered() const { return remembered_; }
  // A receiver used or added: remembered (or its entry brought up to date).
  // True when the remembered list changed and should be saved.
  bool remember(const kt3::DeviceInfo& info);
  bool forget(const DeviceRow& row);
  bool rename(const DeviceRow& row, const std::string& name);
  // A receiver's answer to the status request, listed with its figures.
  void asked(const kt3::DeviceInfo& info, const ReportFigures& figures, SteadyTime at);

  // How "Manage" opens the receiver of a row: on its status port while its
  // reports reach this host, else by asking it where its kind answers.
  static OpenWay WayFor(const DeviceRow& row);

 private:
  struct Asked {
    kt3::DeviceInfo info;
    ReportFigures figures;
    SteadyTime at;
  };
  std::vector<RememberedReceiver> remembered_;
  std::vector<Asked> asked_;
};

// "Add by Address...": asks the receiver at `ip` for a status report. The
// kinds that answer are listed with their report and remembered; for the
// others the operator is told that their reports must reach this host, and
// the address is remembered until a report names the receiver. True when the
// receiver answered.
bool AddByAddress(DeviceList& list, ReceiverLibrary& library, Ui& ui, const kt3::Ipv4& ip,
                  const ConsoleTiming& timing = {});

}  // namespace kt3console
