// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/TrapConfigModel.h"

#include "kt3editors/entry.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {
namespace {

constexpr const char* kFailedTitle = "Operation Failed";
constexpr const char* kIntervalText = "Invalid Monitoring Interval";
constexpr const char* kPortText = "Invalid Port";
constexpr const char* kVberText = "Invalid VBER Threshold";
constexpr const char* kTsText = "Invalid TS Uncorrectables Threshold";
constexpr const char* kEthText = "Invalid Ethernet TX Error Threshold";
constexpr const char* kBlankIpText = "Please enter the trap destination IP address.";
constexpr const char* kReadFailedText =
    "The trap settings could not be read from the receiver. The fields show the values last read.";
constexpr const char* kWriteFailedText =
    "Unable to apply the new trap settings. Please make sure the device is accessible over the network, and "
    "that "
    "you are using the correct password.";
// Upper bound shared by every numeric trap field; with the lower bound of 0, InRange accepts 0 to
// 65535.
constexpr std::int64_t kMaxValue = 65535;

// A number field as the receiver's form reads it: decimal, and anything that
// is not a number counts as -1, which every range check refuses.
std::int64_t TrapNumber(const std::string& text) { return ParseSigned(text).value_or(-1); }

bool InRange(std::int64_t value) { return value >= 0 && value <= kMaxValue; }

}  // namespace

// Numbers become decimal text, and each trap flag is ticked when nonzero.
TrapForm TrapConfigModel::FormOf(const kt3::TrapSettings& s) {
  TrapForm form;
  form.ip = s.trapIp;
  form.port = FormatUnsigned(s.trapPort);
  form.dataLock = s.dataLockTrap != 0;
  form.ethTxError = s.ethTxErrorTrap != 0;
  form.ethTxErrorThreshold = FormatUnsigned(s.ethTxErrorThreshold);
  form.tsUncorrectables = s.tsUncorrectablesTrap != 0;
  form.tsUncorrectablesThreshold = FormatUnsigned(s.tsUncorrectablesThreshold);
  form.vber = s.vberTrap != 0;
  form.vberThreshold = FormatUnsigned(s.vberThreshold);
  form.interval = FormatUnsigned(s.monitoringInterval);
  return form;
}

bool TrapConfigModel::open(const EditorContext& context) {
  kt3::TrapSettings settings;
  // A successful read replaces the whole form with the receiver's values.
  if (CallBusy(context.ui, [&] { return context.link.GetTraps(settings); }) == kt3::kSuccess) {
    edit_.opened(FormOf(settings));
    return true;
  }
  // After a failed read, the earlier working values stay but the IP is cleared. That makes check()
  // refuse until an address is present. The editor still opens, with the error shown.
  TrapForm kept = edit_.working();
  kept.ip.reset();
  edit_.opened(kept);
  Show(context.ui, ErrorMessage(kReadFailedText, kTrapTitle));
  return true;
}

// Every text edit marks the form unsaved, even when the text is unchanged.
void TrapConfigModel::textEdited(TrapText field, const std::string& text) {
  TrapForm& form = edit_.working();
  switch (field) {
    case TrapText::Port:
      form.port = text;
      break;
    case TrapText::EthTxErrorThreshold:
      form.ethTxErrorThreshold = text;
      break;
    case TrapText::TsUncorrectablesThreshold:
      form.tsUncorrectablesThreshold = text;
      break;
    case TrapText::VberThreshold:
      form.vberThreshold = text;
      break;
    case TrapText::Interval:
      form.interval = text;
      break;
  }
  edit_.mark();
}

void TrapConfigModel::boxClicked(TrapBox box, bool on) {
  TrapForm& form = edit_.working();
  switch (box) {
    case TrapBox::DataLock:
      form.dataLock = on;
      break;
    case TrapBox::EthTxError:
      form.ethTxError = on;
      break;
    case TrapBox::TsUncorrectables:
      form.tsUncorrectables = on;
      break;
    case TrapBox::Vber:
      form.vber = on;
      break;
  }
  edit_.mark();
}

// Fields are checked in a fixed order and the first failure wins: interval, port, IP, then the
// VBER, TS and Ethernet thresholds. Settings are filled in only after all of them pass.
TrapConfigModel::Checked TrapConfigModel::check(const TrapForm& form) {
  Checked c;
  // For example, "abc" gives -1 and "70000" gives 70000, and InRange refuses both, while "0"
  // passes.
  const std::int64_t interval = TrapNumber(form.interval);
  if (!InRange(interval)) {
    c.refusal = ErrorMessage(kIntervalText, kFailedTitle);
    return c;
  }
  const std::int64_t port = TrapNumber(form.port);
  if (!InRange(port)) {
    c.refusal = ErrorMessage(kPortText, kFailedTitle);
    return c;
  }
  // A blank address would send 0.0.0.0: traps would go nowhere.
  if (!form.ip) {
    c.refusal = ErrorMessage(kBlankIpText, kFailedTitle);
    return c;
  }
  const std::int64_t vber = TrapNumber(form.vberThreshold);
  if (!InRange(vber)) {
    c.refusal = ErrorMessage(kVberText, kFailedTitle);
    return c;
  }
  const std::int64_t ts = TrapNumber(form.tsUncorrectablesThreshold);
  if (!InRange(ts)) {
    c.refusal = ErrorMessage(kTsText, kFailedTitle);
    return c;
  }
  const std::int64_t eth = TrapNumber(form.ethTxErrorThreshold);
  if (!InRange(eth)) {
    c.refusal = ErrorMessage(kEthText, kFailedTitle);
    return c;
  }
  // Every value has already passed InRange, so none of the casts below can truncate.
  kt3::TrapSettings& s = c.settings;
  s.monitoringInterval = static_cast<std::uint16_t>(interval);
  s.trapIp = *form.ip;
  s.trapPort = static_cast<std::uint16_t>(port);
  s.dataLockTrap = form.dataLock ? 1 : 0;
  s.ethTxErrorTrap = form.ethTxError ? 1 : 0;
  s.tsUncorrectablesTrap = form.tsUncorrectables ? 1 : 0;
  s.vberTrap = form.vber ? 1 : 0;
  s.vberThreshold = static_cast<std::uint16_t>(vber);
  s.tsUncorrectablesThreshold = static_cast<std::uint32_t>(ts);
  s.ethTxErrorThreshold = static_cast<std::uint16_t>(eth);
  return c;
}

bool TrapConfigModel::apply(const EditorContext& context) {
  const Checked checked = check(form());
  if (checked.refusal) {
    Show(context.ui, *checked.refusal);
    return false;
  }
  // The form is marked applied only after SetTraps returns kSuccess; on a refusal or a failed
  // write it stays unsaved.
  if (CallBusy(context.ui, [&] { return context.link.SetTraps(checked.settings); }) != kt3::kSuccess) {
    Show(context.ui, ErrorMessage(kWriteFailedText, kFailedTitle));
    return false;
  }
  edit_.applied();
  Show(context.ui, EditorMessage{kAppliedText, kAppliedTitle, MessageIcon::Information});
  return true;
}

}  // namespace kt3editors
