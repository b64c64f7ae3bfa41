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
constexpr const char* kEditorMissingTitle = "KT3 Management Console";

const char* EditorName(EditorId editor) {
  switch (editor) {
    case EditorId::Network:
      return "network configuration editor";
    case EditorId::Satellite:
      return "satellite configuration editor";
    case EditorId::IpData:
      return "IP data editor";
    case EditorId::Content:
      return "content editor";
    case EditorId::Pat:
      return "PAT editor";
    case EditorId::Cam:
      return "CAM editor";
    case EditorId::Traps:
      return "trap editor";
    case EditorId::IpRemap:
      return "IP re-mapping editor";
    case EditorId::VideoWizard:
      return "video wizard";
    case EditorId::Password:
      return "password change dialog";
    case EditorId::Firmware:
      return "firmware download";
    case EditorId::SaveConfiguration:
      return "configuration save";
    case EditorId::LoadConfiguration:
      return "configuration load";
    case EditorId::None:
      break;
  }
  return "";
}

template <class Dialog>
bool Run(Dialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

// The table editors whose opening read the operator may abort.
template <class Dialog>
bool RunOpened(Dialog& dialog) {
  return dialog.opened() && Run(dialog);
}

}  // namespace

EditorLauncher::EditorLauncher(ConsoleSession& session, QtUi& ui, QWidget* owner)
    : session_(session), ui_(ui), owner_(owner) {
  openers_[EditorId::Network] = [this](ReceiverLink& link, bool) {
    CNetworkConfigDlg dialog(network_, contextFor(link), owner_);
    return Run(dialog);
  };
  openers_[EditorId::Satellite] = [this](ReceiverLink& link, bool) {
    CRFConfigDlg dialog(satellite_, contextFor(link), owner_);
    return Run(dialog);
  };
  openers_[EditorId::Traps] = [this](ReceiverLink& link, bool) {
    CTrapConfigDlg dialog(traps_, contextFor(link), owner_);
    return Run(dialog);
  };
  openers_[EditorId::IpData] = [this](ReceiverLink& link, bool) {
    CIpDataDlg dialog(ipData_, contextFor(link), owner_);
    return RunOpened(dialog);
  };
  openers_[EditorId::Pat] = [this](ReceiverLink& link, bool) {
    CPATCfgDialog2 dialog(pat_, contextFor(link), owner_);
    return RunOpened(dialog);
  };
  openers_[EditorId::Cam] = [this](ReceiverLink& link, bool) {
    CCamConfigDlg dialog(cam_, contextFor(link), owner_);
    return RunOpened(dialog);
  };
  openers_[EditorId::IpRemap] = [this](ReceiverLink& link, bool) {
    CIPRemapDlg dialog(remap_, contextFor(link), owner_);
    return RunOpened(dialog);
  };
  openers_[EditorId::VideoWizard] = [this](ReceiverLink& link, bool) {
    CVIDConfigDlg dialog(video_, contextFor(link), owner_);
    return Run(dialog);
  };
  openers_[EditorId::Content] = [this](ReceiverLink& link, bool) {
    CPIDConfigDlg dialog(content_, contextFor(link), owner_);
    return RunOpened(dialog);
  };
  openers_[EditorId::Password] = [this](ReceiverLink& link, bool) {
    kt3editors::PasswordChangeModel model;
    CPasswordChangeDlg dialog(model, contextFor(link), owner_);
    return Run(dialog);
  };
  openers_[EditorId::Firmware] = [this](ReceiverLink& link, bool) {
    kt3::LibrarySettings settings;
    ApplyBootloaderAddressesFromEnvironment(settings);
    CCodeDownloadDlg dialog(link, ui_, settings, owner_);
    return dialog.run() == QDialog::Accepted;
  };
}

bool EditorLauncher::open(const EditorLaunch& launch) {
  if (launch.editor == EditorId::None) return false;
  bool succeeded = false;
  LaunchEditor(session_, ui_, [&](ReceiverLink& link) {
    const auto opener = openers_.find(launch.editor);
    if (opener != openers_.end()) {
      succeeded = opener->second(link, launch.withNetwork);
      return;
    }
    ui_.message(qs(kEditorMissingFormat).arg(qs(EditorName(launch.editor))).toStdString(),
                kEditorMissingTitle, MessageIcon::Information, MessageButtons::Ok);
  });
  return succeeded;
}

}  // namespace kt3gui
