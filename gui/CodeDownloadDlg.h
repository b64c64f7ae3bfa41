// SPDX-License-Identifier: Apache-2.0
// "Firmware Load": binds the firmware download model to its widgets. The
// network steps run on a worker while the dialog keeps painting and its Cancel
// stays usable; every way out (Cancel, Escape, the close box, a successful
// Commit) goes through the finish message.
#pragma once

#include <QDialog>
#include <functional>

#include "kt3comm/settings.h"
#include "kt3console/code_download.h"
#include "kt3editors/editor_context.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kt3gui {

class CCodeDownloadDlg : public QDialog {
  Q_OBJECT
 public:
  CCodeDownloadDlg(const kt3editors::EditorContext& context, const kt3::LibrarySettings& settings,
                   QWidget* parent = nullptr);
  ~CCodeDownloadDlg() override;

  // Shows the dialog modally and prepares the receiver once it is on screen.
  int run();

  // For the tests and the screenshot tour.
  const kt3console::CodeDownloadModel& model() const { return model_; }
  QPlainTextEdit* infoText() const { return info_; }
  QLineEdit* pathLine() const { return path_; }
  QLabel* statusLine() const { return status_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* codeFileButton() const { return codeFile_; }
  QPushButton* commitButton() const { return commit_; }
  QPushButton* cancelButton() const { return cancel_; }
  bool busy() const { return busy_; }
  // As if CODE FILE had chosen `path`.
  void choosePath(const QString& path);

 public slots:
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void prepare();
  void chooseFile();
  void commit();
  void leave(int result = QDialog::Rejected);
  void refresh();
  void runStep(const std::function<void()>& work);

  kt3editors::EditorContext context_;
  kt3console::CodeDownloadModel model_;
  QPlainTextEdit* info_ = nullptr;
  QLineEdit* path_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* codeFile_ = nullptr;
  QPushButton* commit_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool busy_ = false;
  bool leaving_ = false;
  bool left_ = false;
};

}  // namespace kt3gui
