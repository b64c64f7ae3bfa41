// SPDX-License-Identifier: Apache-2.0
#include "EditorLauncher.h"

#include <QDialog>

#include "CodeDownloadDlg.h"
#include "IPRemapDlg.h"
#include "IpDataDlg.h"
#include "NetworkConfigDlg.h"
#include "PATCfgDialog2.h"
#include "PIDConfigDlg.h"
#include "Password_Change_Dialog.h"
#include "RFConfigDlg.h"
#include "Text.h"
#include "TrapConfigDlg.h"
#include "VIDConfigDlg.h"
#include "camconfigdlg.h"
#include "kt3console/editor_conventions.h"
#include "kt3editors/key_entry.h"

namespace kt3gui {

using namespace kt3console;

namespace {

// What arrives with later releases keeps the launch rule and then says so,
// instead of doing nothing.
constexpr const char* kEditorMissingFormat = "The %1 is not available yet in this release.";
// The caption of the "not available yet" message box; the message text itself comes from
// kEditorMissingFormat with the editor's row name.
constexpr const char* kEditorMissingTitle = "KT3 Management Console";

// Blocks in exec() until the dialog closes; only an Accepted result counts as success, and any
// other ending gives false.
template <class Dialog>
bool Run(Dialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

// Builds an opener that constructs a fresh dialog over the given model at each opening. The lambda
// holds the model by reference, so the model must outlive the opener; each call here passes a
// member of this launcher, which also owns the opener.
template <class Dialog, class Model>
EditorLauncher::Opener EditorLauncher::TableEditor(Model& model) {
  // A table editor's opening read may end with Abort: no window then.
  return [this, &model](const kt3editors::EditorContext& context) {
    Dialog dialog(model, context, owner_);
    // The && short-circuits: when opened() is false, Run is never called, no window is shown, and
    // the opening counts as a failure.
    return dialog.opened() && Run(dialog);
  };
}

EditorLauncher::EditorLauncher(ConsoleSession& session, QtUi& ui, QWidget* owner)
    : session_(session), ui_(ui), owner_(owner) {
  using kt3editors::EditorContext;
  // One row per EditorId. find() scans in this order and returns the first match, so a duplicate
  // id would hide the later row. Rows with a nullptr opener make available() false and make open()
  // show the "not available yet" message.
  editors_ = {
      {EditorId::Network, "network configuration editor",
       [this](const EditorContext& context) {
         CNetworkConfigDlg dialog(network_, context, owner_);
         return Run(dialog);
       }},
      {EditorId::Satellite, "satellite configuration editor",
       [this](const EditorContext& context) {
         CRFConfigDlg dialog(satellite_, context, owner_);
         return Run(dialog);
       }},
      {EditorId::IpData, "IP data editor", TableEditor<CIpDataDlg>(ipData_)},
      {EditorId::Content, "content editor", TableEditor<CPIDConfigDlg>(content_)},
      {EditorId::Pat, "PAT editor", TableEditor<CPATCfgDialog2>(pat_)},
      {EditorId::Cam, "CAM editor", TableEditor<CCamConfigDlg>(cam_)},
      {EditorId::Traps, "trap editor",
       [this](const EditorContext& context) {
         CTrapConfigDlg dialog(traps_, context, owner_);
         return Run(dialog);
       }},
      {EditorId::IpRemap, "IP re-mapping editor", TableEditor<CIPRemapDlg>(remap_)},
      {EditorId::VideoWizard, "video wizard",
       [this](const EditorContext& context) {
         CVIDConfigDlg dialog(video_, context, owner_);
         return Run(dialog);
       }},
      {EditorId::Password, "password change dialog",
       [this](const EditorContext& context) {
         // The password model is made fresh for each opening and ends with this call, so nothing
         // typed survives, unlike the member models.
         kt3editors::PasswordChangeModel model;
         CPasswordChangeDlg dialog(model, context, owner_);
         return Run(dialog);
       }},
      {EditorId::Firmware, "firmware download",
       [this](const EditorContext& context) {
         // Settings are default-constructed at each opening and passed through
         // ApplyBootloaderAddressesFromEnvironment before the dialog receives them.
         kt3::LibrarySettings settings;
         ApplyBootloaderAddressesFromEnvironment(settings);
         CCodeDownloadDlg dialog(context, settings, owner_);
         // This dialog is driven through run() rather than exec(); success is again only an
         // Accepted result.
         return dialog.run() == QDialog::Accepted;
       }},
      {EditorId::SaveConfiguration, "configuration save", nullptr},
      {EditorId::LoadConfiguration, "configuration load", nullptr},
  };
}

// Linear search over the table; gives nullptr for an id that has no row.
const EditorLauncher::Editor* EditorLauncher::find(EditorId editor) const {
  for (const Editor& row : editors_)
    if (row.id == editor) return &row;
  return nullptr;
}

bool EditorLauncher::available(EditorId editor) const {
  const Editor* row = find(editor);
  return row != nullptr && row->open != nullptr;
}

bool EditorLauncher::open(const EditorLaunch& launch) {
  // None never reaches LaunchEditor, so it shows no message and runs no launch rule.
  if (launch.editor == EditorId::None) return false;
  bool succeeded = false;
  // succeeded is set only inside the callback, so if LaunchEditor never calls it, open() returns
  // false.
  LaunchEditor(session_, ui_, [&](ReceiverLink& link) {
    const Editor* row = find(launch.editor);
    if (row != nullptr && row->open) {
      // The context is built per opening from the session, this link, the UI and keys_, so key
      // entry state is shared by every editor.
      succeeded = row->open({session_, link, ui_, keys_});
      return;
    }
    // An unknown id leaves row null and puts an empty name into the message; a row without an
    // opener names itself, e.g. "The configuration save is not available yet in this release."
    ui_.message(qs(kEditorMissingFormat).arg(qs(row != nullptr ? row->name : "")).toStdString(),
                kEditorMissingTitle, MessageIcon::Information, MessageButtons::Ok);
  });
  return succeeded;
}

}  // namespace kt3gui
