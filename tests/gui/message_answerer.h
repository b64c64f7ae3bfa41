// SPDX-License-Identifier: Apache-2.0
// Answers the message boxes a dialog shows while a test drives it, and keeps
// what they said.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kt3test {

// Answers message boxes from a queue (Ok/Yes when empty) and records them.
class MessageAnswerer : public QObject {
 public:
  MessageAnswerer() {
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start(20);
  }
  std::deque<QMessageBox::StandardButton> answers;
  std::vector<std::string> seen;  // "title: text"
  // Called with each visible top-level dialog that is not a message box.
  std::function<void(QWidget*)> onDialog;

 private:
  void look() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(window)) {
        seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        QMessageBox::StandardButton answer = QMessageBox::Ok;
        if (!answers.empty()) {
          answer = answers.front();
          answers.pop_front();
        } else if (box->button(QMessageBox::Yes)) {
          answer = QMessageBox::Yes;
        }
        box->button(answer)->click();
        return;
      }
      if (onDialog && qobject_cast<QDialog*>(window)) onDialog(window);
    }
  }
  QTimer timer_;
};

// The push button of `dialog` that reads `text`.
inline QPushButton* Button(QWidget* dialog, const char* text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == QString::fromLatin1(text)) return b;
  return nullptr;
}

}  // namespace kt3test
