// SPDX-License-Identifier: Apache-2.0
#include "CodeDownloadDlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "BusyCall.h"
#include "EditorDialog.h"
#include "Pictures.h"
#include "Text.h"

namespace kt3gui {

using namespace kt3console;

CCodeDownloadDlg::CCodeDownloadDlg(const kt3editors::EditorContext& context,
                                   const kt3::LibrarySettings& settings, QWidget* parent)
    : QDialog(parent), context_(context), model_(context.link, settings, [this] {
        // From the worker: repaint on the window thread; dropped once the dialog is gone.
        QMetaObject::invokeMethod(this, &CCodeDownloadDlg::refresh, Qt::QueuedConnection);
      }) {
  setObjectName("CodeDownloadDlg");
  setWindowTitle(qs(kCodeDownloadTitle));
  setWindowIcon(PictureIcon("logo"));

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  info_ = new QPlainTextEdit(frame);
  info_->setObjectName("InfoText");
  info_->setReadOnly(true);
  info_->setFocusPolicy(Qt::NoFocus);
  // Stops every eight average characters, where the info text's columns line up.
  info_->setTabStopDistance(info_->fontMetrics().averageCharWidth() * 8);
  info_->setLineWrapMode(QPlainTextEdit::NoWrap);
  info_->setFixedHeight(info_->fontMetrics().lineSpacing() * 6 + 12);
  codeFile_ = new QPushButton(qs(kCodeFileButton), frame);
  codeFile_->setObjectName("CodeFile");
  path_ = new QLineEdit(frame);
  path_->setObjectName("FilePath");
  path_->setReadOnly(true);
  commit_ = new QPushButton(qs(kCommitButton), frame);
  commit_->setObjectName("Commit");
  auto* inside = new QGridLayout(frame);
  inside->addWidget(info_, 0, 0, 1, 3);
  inside->addWidget(codeFile_, 1, 0);
  inside->addWidget(path_, 1, 1);
  inside->addWidget(commit_, 1, 2);
  inside->setColumnStretch(1, 1);

  status_ = new QLabel(this);
  status_->setObjectName("StatusLine");
  status_->setFrameShape(QFrame::StyledPanel);
  status_->setFrameShadow(QFrame::Sunken);
  status_->setMinimumHeight(status_->fontMetrics().lineSpacing() + 8);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Sixty-four blocks take a while; the dots alone do not say how far along they are.
  progress_ = new QProgressBar(this);
  progress_->setObjectName("Progress");
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->setFormat(QString());  // no count before a file gives one
  cancel_ = new QPushButton(qs(kCancelButton), this);
  cancel_->setObjectName("Cancel");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(progress_, 1);
  bottom->addStretch(0);
  bottom->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(status_);
  layout->addLayout(bottom);
  setMinimumWidth(520);

  for (QPushButton* button : {codeFile_, commit_, cancel_}) button->setAutoDefault(false);
  connect(codeFile_, &QPushButton::clicked, this, &CCodeDownloadDlg::chooseFile);
  connect(commit_, &QPushButton::clicked, this, &CCodeDownloadDlg::commit);
  connect(cancel_, &QPushButton::clicked, this, &CCodeDownloadDlg::reject);
}

CCodeDownloadDlg::~CCodeDownloadDlg() = default;

int CCodeDownloadDlg::run() {
  QTimer::singleShot(0, this, &CCodeDownloadDlg::prepare);
  return exec();
}

void CCodeDownloadDlg::refresh() {
  const CodeDownloadModel::Snapshot s = model_.snapshot();
  if (info_->toPlainText() != qs(s.info)) info_->setPlainText(qs(s.info));
  path_->setText(qs(s.path));
  status_->setText(qs(s.status));
  progress_->setRange(0, s.blockCount > 0 ? s.blockCount : 1);
  progress_->setFormat(s.blockCount > 0 ? QStringLiteral("%v / %m") : QString());
  progress_->setValue(s.blocksDone);
  codeFile_->setEnabled(!busy_);
  commit_->setEnabled(!busy_);
}

// Like the console's other long calls, but the operator keeps Cancel: it ends
// the wait for the bootloader or the download between blocks.
void CCodeDownloadDlg::runStep(const std::function<void()>& work) {
  busy_ = true;
  refresh();
  RunBusy(work, UserInput::Kept);
  busy_ = false;
  refresh();
}

void CCodeDownloadDlg::prepare() {
  runStep([this] { model_.prepare(); });
  // Asked here, on the window thread, once the wait is over.
  if (!leaving_) {
    model_.confirmOtherAddress(context_.ui);
    refresh();
  }
  if (leaving_) leave();
}

void CCodeDownloadDlg::choosePath(const QString& path) {
  model_.setPath(path.toStdString());
  refresh();
}

void CCodeDownloadDlg::chooseFile() {
  if (busy_) return;
  if (auto path = context_.ui.openFile(kCodeFileButton, kFirmwareFileDialogFilter)) choosePath(qs(*path));
}

void CCodeDownloadDlg::commit() {
  if (busy_) return;
  bool succeeded = false;
  runStep([&] { succeeded = model_.download(); });
  if (leaving_) {
    leave();
    return;
  }
  if (model_.reportDownload(context_.ui, succeeded)) leave(QDialog::Accepted);
}

// Enter as in the editors: it presses the button that has the focus and
// nothing else (there is no default button to press in its place).
void CCodeDownloadDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (QAbstractButton* pressed = ButtonEnterPresses(focusWidget());
        pressed != nullptr && pressed->isEnabled())
      pressed->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape reaches reject()
}

// Cancel, Escape and the close box.
void CCodeDownloadDlg::reject() {
  leaving_ = true;
  if (busy_) {
    // The running step ends soon and then leaves through the finish message.
    model_.cancel();
    return;
  }
  leave();
}

void CCodeDownloadDlg::leave(int result) {
  if (left_) return;
  left_ = true;
  leaving_ = true;
  runStep([this] { model_.finish(); });
  done(result);
}

}  // namespace kt3gui
