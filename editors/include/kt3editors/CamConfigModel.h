// SPDX-License-Identifier: Apache-2.0
// The CAM editor ("Conditional Access Module"): the programs the receiver's
// conditional-access module is asked to descramble, their reported states,
// and the module's watchdog timeout.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kCamTitle = "Conditional Access Module";
inline constexpr const char* kCamNote =
    "Unless you are using a professional CAM, you will only be able to descramble one program.";
inline constexpr const char* kCamAddGroup = "Add Program";
inline constexpr const char* kCamProgramLabel = "Prog #";
inline constexpr const char* kCamAddLabel = "ADD";
inline constexpr const char* kCamDeleteLabel = "Delete";
inline constexpr const char* kCamDeleteAllLabel = "Delete All";
inline constexpr const char* kCamHint = "Right click to delete";
inline constexpr const char* kCamLegendGroup = "Legend";
inline constexpr const char* kCamWatchdogGroup = "CAM Watchdog Timeout";
inline constexpr const char* kCamWatchdogUnit = "seconds [Off:0]";

// The picture before a program line; Blank until the receiver has reported
// on a program added here.
enum class CamState { Blank, NotFound, Searching, Found };
struct CamLegendEntry {
  CamState state;
  const char* text;
};
inline constexpr std::array<CamLegendEntry, 3> kCamLegend = {{{CamState::NotFound, "Non-existant Program"},
                                                              {CamState::Searching, "Searching"},
                                                              {CamState::Found, "Program Found"}}};
// The picture's name ("cam_white", ...), empty for Blank.
const char* CamPicture(CamState state);

struct CamLine {
  std::string text;  // "%u (0x%x)"
  CamState state = CamState::Blank;
  bool operator==(const CamLine&) const = default;
};

class CamConfigModel {
 public:
  // GetCamPrograms, then GetCamWatchdog, under the wait cursor. A failed
  // program read offers Abort, Retry and Ignore (a new, empty list), so the
  // list shown is always the list Apply sends. False on Abort. The watchdog
  // text is empty when its read fails.
  bool open(const EditorContext& context);

  // The program list being edited.
  const kt3::CamProgramList& form() const { return edit_.working(); }
  std::vector<CamLine> lines() const;
  const kt3::CamProgramList& programs() const { return edit_.working(); }
  const std::string& watchdogText() const { return watchdog_; }
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  // "ADD" (or Enter in the program field); the caller clears the field.
  Refusal add(const std::string& text);
  // "Delete" with the selected lines.
  Refusal remove(const std::vector<std::size_t>& lines);
  void removeAll();

  // "Apply" under the list: true when the editor closes with success.
  bool apply(const EditorContext& context);
  // "Apply" of the watchdog; the editor stays open.
  void applyWatchdog(const EditorContext& context, const std::string& text);
  // The watchdog's entry rule: the seconds, or the refusal.
  struct Watchdog {
    Refusal refusal;
    std::uint16_t seconds = 0;
  };
  static Watchdog CheckWatchdog(const std::string& text);

 private:
  TableEditor<kt3::CamProgramList> edit_;
  std::array<bool, 16> added_{};  // slots filled in this editor
  std::string watchdog_;
};

}  // namespace kt3editors
