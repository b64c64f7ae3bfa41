// SPDX-License-Identifier: Apache-2.0
#include "QtUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "BusyCall.h"
#include "MultiDeviceSelectDialog.h"
#include "PasswordEntryDlg.h"
#include "SearchingWnd.h"

namespace kt3gui {

using namespace kt3console;

namespace {

// MessageIcon::None, and any value outside the enum, gives NoIcon.
QMessageBox::Icon toQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// A value outside the enum gets a single OK button.
QMessageBox::StandardButtons toQt(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return QMessageBox::Ok;
    case MessageButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::AbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MessageButtons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

// Cancel, and any button not listed here, falls through to the second switch. Example: Escape on
// an OkCancel box yields Answer::Cancel, and on a YesNo box it yields Answer::No.
Answer fromQt(int button, MessageButtons asked) {
  switch (button) {
    case QMessageBox::Ok:
      return Answer::Ok;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Abort:
      return Answer::Abort;
    case QMessageBox::Retry:
      return Answer::Retry;
    case QMessageBox::Ignore:
      return Answer::Ignore;
    default:
      break;
  }
  // The close box: the answer a dialog of these buttons gives to Escape.
  switch (asked) {
    case MessageButtons::Ok:
      return Answer::Ok;
    case MessageButtons::YesNo:
      return Answer::No;
    case MessageButtons::AbortRetryIgnore:
      return Answer::Abort;
    default:
      return Answer::Cancel;
  }
}

}  // namespace

// owner_ is a QPointer, so a deleted owner reads as null. With neither a modal widget nor a shown,
// unminimised owner, the dialog opens without a parent, as a top-level window.
QWidget* QtUi::parentForDialogs() const {
  // Over an editor, messages belong to it: a top-most editor would hide a
  // box that stands over the main window.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (owner_ && owner_->isVisible() && !owner_->isMinimized()) return owner_;
  return nullptr;
}

Answer QtUi::message(const std::string& text, const std::string& title, MessageIcon icon,
                     MessageButtons buttons) {
  QMessageBox box(toQt(icon), QString::fromStdString(title), QString::fromStdString(text), toQt(buttons),
                  parentForDialogs());
  box.setObjectName("MessageBox");
  // With plain text, characters such as < or & in the message are shown as they are and are not
  // read as rich text.
  box.setTextFormat(Qt::PlainText);
  // Enter answers Yes on a YesNo box. An AbortRetryIgnore box gets Abort as its Escape button,
  // which matches the fallback in fromQt().
  if (buttons == MessageButtons::YesNo) box.setDefaultButton(QMessageBox::Yes);
  if (buttons == MessageButtons::AbortRetryIgnore) box.setEscapeButton(QMessageBox::Abort);
  return fromQt(box.exec(), buttons);
}

// Cancel or the close box gives nullopt. After takePassword() the field is already empty when the
// dialog is destroyed.
std::optional<std::string> QtUi::password(const PasswordPrompt& prompt) {
  CPasswordEntryDlg dialog(prompt, parentForDialogs());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.takePassword();
}

std::optional<int> QtUi::choose(const ListChoice& choice) {
  CMultiDeviceSelectDialog dialog(choice, parentForDialogs());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.chosen();
}

std::optional<std::string> QtUi::openFile(const std::string& title, const std::string& filter) {
  QFileDialog dialog(parentForDialogs(), QString::fromStdString(title), QString(),
                     QString::fromStdString(filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);  // only a file that exists
  // A rejected dialog, or an empty selection, gives nullopt; otherwise only the first selected
  // file is returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst().toStdString();
}

std::optional<std::string> QtUi::saveFile(const std::string& title, const std::string& filter,
                                          const std::string& suggestedName) {
  QFileDialog dialog(parentForDialogs(), QString::fromStdString(title), QString(),
                     QString::fromStdString(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);  // asks before overwriting
  // A suggested "*.xml" is a pattern as well as the name shown: it gives the
  // extension added to a name typed without one, and accepted as it is it
  // only filters the list.
  const QString suggested = QString::fromStdString(suggestedName);
  // Example: "*.xml" sets the suffix "xml" and preselects "*.xml", so a typed "report" comes back
  // as a path ending in "report.xml".
  if (suggested.startsWith(QLatin1String("*."))) dialog.setDefaultSuffix(suggested.mid(2));
  if (!suggested.isEmpty()) dialog.selectFile(suggested);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst().toStdString();
}

// Qt keeps a stack of override cursors, so each beginBusy() needs exactly one endBusy() to bring
// the normal cursor back.
void QtUi::beginBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtUi::endBusy() { QApplication::restoreOverrideCursor(); }

// With an empty banner only RunBusy runs. Otherwise the window lives on the stack and disappears
// when runBusy returns.
void QtUi::runBusy(const std::function<void()>& work, const std::string& banner) {
  if (banner.empty()) {
    RunBusy(work);
    return;
  }
  CSearchingWnd window(QString::fromStdString(banner));
  // The window is centred after construction, because the constructor is where its size is fixed.
  window.placeCentred();
  window.show();
  window.raise();
  RunBusy(work);
}

std::optional<int> QtUi::search(const LiveSearch& search) {
  CSearchingWnd window(QString::fromStdString(search.banner));
  window.enablePicking(QString::fromStdString(search.selectLabel));
  // Only this window takes input while the search runs: the main window,
  // shown during a switch, must not start a command meanwhile.
  window.setWindowModality(Qt::ApplicationModal);
  window.placeCentred();
  std::optional<int> picked;
  // Only the first accepted pick counts. A row refused by accept is ignored and the search goes
  // on. After a pick, stop() asks the work to end, and the row is returned once RunBusy comes
  // back.
  QObject::connect(&window, &CSearchingWnd::picked, &window, [&](int row) {
    if (picked) return;
    if (search.accept && !search.accept(row)) return;
    picked = row;
    if (search.stop) search.stop();
  });
  // Often enough that a receiver is selectable as soon as it answered.
  constexpr int kListRefreshMs = 50;
  // The timer runs on the GUI thread while RunBusy waits. It polls lines(), and showLines() adds
  // only the entries that are new.
  QTimer refresh;
  refresh.setInterval(kListRefreshMs);
  QObject::connect(&refresh, &QTimer::timeout, &window, [&] {
    if (search.lines) window.showLines(search.lines());
  });
  refresh.start();
  window.show();
  window.raise();
  window.activateWindow();
  RunBusy(search.work, UserInput::Kept);
  // If the work ends without a pick, picked is still nullopt and the search reports no choice.
  refresh.stop();
  return picked;
}

}  // namespace kt3gui
