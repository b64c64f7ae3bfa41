// SPDX-License-Identifier: Apache-2.0
// "&Contents": the console's user guide in a window of its own, with a table
// of contents and a search. The guide is part of the program (a resource),
// so it always matches the console that shows it.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QLineEdit;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace kt3gui {

inline constexpr const char* kHelpTitle = "KT3 Management Console Help";

class CHelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CHelpWindow(QWidget* parent = nullptr);

  QTreeWidget* contents() const { return contents_; }
  QLineEdit* searchField() const { return search_; }
  QTextBrowser* browser() const { return browser_; }
  // Shows the section whose anchor is `id`.
  void showSection(const QString& id);

 private:
  struct Section {
    QString id;
    QString title;
    int level = 2;
    QString text;  // its plain text, for the search
    QTreeWidgetItem* item = nullptr;
  };
  void buildContents(const QString& html);
  // Keeps the sections that hold every word typed, and marks the first hit.
  void applySearch(const QString& query);
  void findNext();

  std::vector<Section> sections_;
  QTreeWidget* contents_ = nullptr;
  QLineEdit* search_ = nullptr;
  QTextBrowser* browser_ = nullptr;
};

}  // namespace kt3gui
