// SPDX-License-Identifier: Apache-2.0
// Opens the editor that a command names, for the open receiver. The editors'
// models live as long as the main window, so what an editor keeps between
// two openings (the chosen status port, the tuning record, the trap fields)
// survives, as operators expect.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "QtUi.h"
#include "kt3console/main_window_model.h"
#include "kt3console/session.h"
#include "kt3editors/CamConfigModel.h"
#include "kt3editors/IPRemapModel.h"
#include "kt3editors/IpDataModel.h"
#include "kt3editors/NetworkConfigModel.h"
#include "kt3editors/PATCfgModel.h"
#include "kt3editors/PIDConfigModel.h"
#include "kt3editors/RFConfigModel.h"
#include "kt3editors/TrapConfigModel.h"
#include "kt3editors/VIDConfigModel.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/key_entry.h"

namespace kt3gui {

class EditorLauncher {
 public:
  EditorLauncher(kt3console::ConsoleSession& session, QtUi& ui, QWidget* owner);
  // Its rows call back into this launcher's models.
  EditorLauncher(const EditorLauncher&) = delete;
  EditorLauncher& operator=(const EditorLauncher&) = delete;

  // The launch rule, then the editor, modal. True when it closed with
  // success; false when it was left, or no receiver was open.
  bool open(const kt3console::EditorLaunch& launch);
  bool available(kt3console::EditorId editor) const;

 private:
  // Opens the editor's window for one opening, modal; true on success.
  using Opener = std::function<bool(const kt3editors::EditorContext&)>;
  // One row per editor: its name in the "not available yet" message, and
  // its window over its model (none: it arrives with a later release).
  struct Editor {
    kt3console::EditorId id;
    const char* name;
    Opener open;
  };
  const Editor* find(kt3console::EditorId editor) const;
  template <class Dialog, class Model>
  Opener TableEditor(Model& model);

  kt3console::ConsoleSession& session_;
  QtUi& ui_;
  QPointer<QWidget> owner_;
  // The keys being entered survive the closing of an editor.
  kt3editors::KeyEntryState keys_;
  kt3editors::NetworkConfigModel network_;
  kt3editors::RFConfigModel satellite_;
  kt3editors::TrapConfigModel traps_;
  kt3editors::IpDataModel ipData_;
  kt3editors::PIDConfigModel content_;
  kt3editors::PATCfgModel pat_;
  kt3editors::CamConfigModel cam_;
  kt3editors::IPRemapModel remap_;
  kt3editors::VIDConfigModel video_;
  std::vector<Editor> editors_;
};

}  // namespace kt3gui
