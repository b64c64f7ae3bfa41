// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/CamConfigModel.h"

#include <algorithm>
#include <functional>

#include "kt3console/display_text.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

// Only the first 16 slots of camPrograms are listed or searched for removal; a slot holding 0 is
// empty.
constexpr std::size_t kSlots = 16;
// Program numbers run from 1 to 65535. A 0 would look like an empty slot, so it is refused. Text
// holding "0x" reads as hex, so "0x10" is 16.
constexpr NumberRule kProgramRule{NumberBase::HexWhenContains0x, 1, 65535};

constexpr const char* kInvalidProgramText = "Invalid Program Number";
constexpr const char* kBadValueTitle = "Bad Value";
constexpr const char* kListFullText = "Unable to add Program -- List Full";
constexpr const char* kListFullTitle = "List Full";
constexpr const char* kExistsText = "Program is already there!";
constexpr const char* kExistsTitle = "Program Exists";
constexpr const char* kNothingSelectedText = "No programs are selected!";
constexpr const char* kErrorTitle = "ERROR";
constexpr const char* kFailedText = "Configuration Failed!";
constexpr const char* kNotNumberText = "The timeout must be a number!";
constexpr const char* kTooLongText = "The timeout must not exceed 65535 seconds!";
constexpr const char* kWatchdogFailedText =
    "CAM watchdog timer set failed. Make sure you are using the right password, and the receiver is "
    "accessible "
    "from the network";
constexpr const char* kWatchdogFailedTitle = "CAM Reset";
constexpr const char* kWatchdogSentText = "CAM watchdog timer sent successfuly";
constexpr const char* kWatchdogSentTitle = "CAM Watchdog Timer";
constexpr const char* kReadFailedText =
    "Error downloading the CAM Program Table from KT3.\n Please make sure the device is accessible over the "
    "network, and that you are using the correct password\n\nSelect <Abort> to return to main menu.\nSelect "
    "<Retry> to attempt operation again.\nSelect <Ignore> to create a new CAM Program Table.";
constexpr const char* kReadFailedTitle = "Error";

// Maps the receiver's info code of a slot to what the line shows. 2 is searching, 3 or 4 is found,
// and any other code, 0 included, is not found.
CamState StateOf(std::uint16_t info) {
  if (info == 2) return CamState::Searching;
  if (info == 3 || info == 4) return CamState::Found;
  return CamState::NotFound;
}

}  // namespace

// Blank gives an empty picture name. It is used for programs added since opening, which have no
// receiver state yet.
const char* CamPicture(CamState state) {
  switch (state) {
    case CamState::NotFound:
      return "cam_white";
    case CamState::Searching:
      return "cam_yellow";
    case CamState::Found:
      return "cam_green";
    case CamState::Blank:
      break;
  }
  return "";
}

// Abort leaves the editor with false. Retry is handled inside ReadWithRetry. Ignore and success
// both go on, and opened() makes the loaded and working copies equal, so nothing is unsaved yet.
bool CamConfigModel::open(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  kt3console::ReceiverLink& link = context.link;
  kt3::CamProgramList list;
  const ReadOutcome read = ReadWithRetry(ui, ErrorMessage(kReadFailedText, kReadFailedTitle),
                                         [&] { return link.GetCamPrograms(list); });
  if (read == ReadOutcome::Abort) return false;
  // A failed read may have left part of a list behind, so Ignore starts from an empty one.
  if (read == ReadOutcome::Ignore) list = kt3::CamProgramList{};
  edit_.opened(list);
  added_.fill(false);
  watchdog_.clear();
  std::uint16_t seconds = 0;
  // A failed watchdog read does not stop the opening; the timeout text just stays empty.
  if (CallBusy(ui, [&] { return link.GetCamWatchdog(seconds); }) == kt3::kSuccess)
    watchdog_ = FormatUnsigned(seconds);
  return true;
}

// Empty slots produce no line, so line i is the i-th nonempty slot and not slot i. remove()
// rebuilds the same mapping.
std::vector<CamLine> CamConfigModel::lines() const {
  std::vector<CamLine> out;
  const kt3::CamProgramList& list = edit_.working();
  for (std::size_t s = 0; s < kSlots; ++s) {
    if (list.camPrograms[s] == 0) continue;
    out.push_back({kt3console::PidText(list.camPrograms[s]),
                   added_[s] ? CamState::Blank : StateOf(list.camProgramInfo[s])});
  }
  return out;
}

// Checks run in this order: is it a number, is there room, is it a duplicate. A full list
// therefore refuses even a program it already holds. The new program takes the first empty slot
// and is marked as added.
Refusal CamConfigModel::add(const std::string& text) {
  const auto program = ParseNumber(text, kProgramRule);
  if (!program) return ErrorMessage(kInvalidProgramText, kBadValueTitle);
  auto& slots = edit_.working().camPrograms;
  const auto free = std::find(slots.begin(), slots.end(), 0);
  if (free == slots.end()) return ErrorMessage(kListFullText, kListFullTitle);
  if (std::find(slots.begin(), slots.end(), *program) != slots.end())
    return ErrorMessage(kExistsText, kExistsTitle);
  *free = static_cast<std::uint16_t>(*program);
  added_[static_cast<std::size_t>(free - slots.begin())] = true;
  return std::nullopt;
}

Refusal CamConfigModel::remove(const std::vector<std::size_t>& selected) {
  // An empty selection is refused before anything changes.
  if (selected.empty()) return EditorMessage{kNothingSelectedText, kErrorTitle};
  // Line i is the i-th nonempty slot.
  std::vector<std::size_t> slots;
  const auto& programs = edit_.working().camPrograms;
  for (std::size_t s = 0; s < kSlots; ++s)
    if (programs[s] != 0) slots.push_back(s);
  // The slot list is built before any slot is cleared, so every selected index still refers to the
  // lines as shown. With programs in slots 0, 3 and 5, lines {1, 2} clear slots 3 and 5. Indexes
  // past the last line are skipped.
  for (std::size_t line : selected) {
    if (line >= slots.size()) continue;
    edit_.working().camPrograms[slots[line]] = 0;
    added_[slots[line]] = false;
  }
  return std::nullopt;
}

void CamConfigModel::removeAll() {
  edit_.working().camPrograms.fill(0);
  added_.fill(false);
}

// On failure the working copy stays unsaved for another Apply. On success applied() makes it the
// loaded copy, so unsaved() turns false.
bool CamConfigModel::apply(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  kt3console::ReceiverLink& link = context.link;
  const kt3::CamProgramList list = edit_.working();
  if (CallBusy(ui, [&] { return link.SetCamPrograms(list); }) != kt3::kSuccess) {
    Show(ui, EditorMessage{kFailedText, kErrorTitle, MessageIcon::Information});
    return false;
  }
  edit_.applied();
  Show(ui, EditorMessage{kAppliedText, kAppliedTitle, MessageIcon::Information});
  return true;
}

// Digits only and not empty. "" and "12a" are not numbers. "65536", or digits too long for 64
// bits, give the too-long refusal. "65535" passes as 65535.
CamConfigModel::Watchdog CamConfigModel::CheckWatchdog(const std::string& text) {
  Watchdog w;
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const auto value = digits ? ParseUnsigned(text, NumberBase::Decimal) : std::nullopt;
  if (!digits) {
    w.refusal = EditorMessage{kNotNumberText, kErrorTitle};
  } else if (!value || *value > 65535) {
    // The receiver keeps 16 bits: a longer timeout would wrap to a short one.
    w.refusal = EditorMessage{kTooLongText, kErrorTitle};
  } else {
    w.seconds = static_cast<std::uint16_t>(*value);
  }
  return w;
}

// A refused text is shown and nothing is sent. After a successful send, the text is kept exactly
// as typed, so "0120" stays "0120".
void CamConfigModel::applyWatchdog(const EditorContext& context, const std::string& text) {
  kt3console::Ui& ui = context.ui;
  kt3console::ReceiverLink& link = context.link;
  const Watchdog w = CheckWatchdog(text);
  if (w.refusal) {
    Show(ui, *w.refusal);
    return;
  }
  // The library's parameter is signed 16-bit; the receiver reads the same bits unsigned.
  const auto bits = static_cast<std::int16_t>(w.seconds);
  if (CallBusy(ui, [&] { return link.SetCamWatchdog(bits); }) != kt3::kSuccess) {
    Show(ui, ErrorMessage(kWatchdogFailedText, kWatchdogFailedTitle));
    return;
  }
  watchdog_ = text;
  Show(ui, EditorMessage{kWatchdogSentText, kWatchdogSentTitle});
}

}  // namespace kt3editors
