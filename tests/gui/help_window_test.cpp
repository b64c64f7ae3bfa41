// SPDX-License-Identifier: Apache-2.0
// The user guide's window: its contents come from the guide shipped inside
// the console, the search keeps the sections that hold what is typed, and a
// click on a section shows it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include "HelpWindow.h"
#include "gui_test_app.h"

namespace {

std::vector<QTreeWidgetItem*> Visible(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> shown;
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if (!(*it)->isHidden()) shown.push_back(*it);
  return shown;
}

TEST(HelpWindow, ContentsSearchAndSections) {
  kt3test::TestApplication();
  kt3gui::CHelpWindow help;
  help.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
  EXPECT_EQ(help.windowTitle().toStdString(), "KT3 Management Console Help");

  // The guide covers finding, switching and managing receivers, the editors,
  // configuration files, firmware and the signal history.
  QStringList titles;
  for (QTreeWidgetItem* item : Visible(help.contents())) titles << item->text(0);
  for (const char* chapter : {"Finding a receiver", "Switching receivers", "The device list", "The editors",
                              "Configuration files", "Firmware", "Signal history"})
    EXPECT_TRUE(titles.contains(chapter)) << chapter;
  const std::size_t all = Visible(help.contents()).size();

  // Typed as an operator types: the list narrows to the sections with the word.
  help.searchField()->setFocus();
  QTest::keyClicks(help.searchField(), "silent");
  const std::vector<QTreeWidgetItem*> hits = Visible(help.contents());
  ASSERT_FALSE(hits.empty());
  EXPECT_LT(hits.size(), all);
  bool rowsSection = false;
  for (QTreeWidgetItem* item : hits) rowsSection = rowsSection || item->text(0) == "What it lists";
  EXPECT_TRUE(rowsSection);
  EXPECT_TRUE(help.browser()->textCursor().selectedText().compare("silent", Qt::CaseInsensitive) == 0);
  QTest::keyClicks(help.searchField(), "xyzzy");
  EXPECT_TRUE(Visible(help.contents()).empty());
  help.searchField()->clear();
  EXPECT_EQ(Visible(help.contents()).size(), all);

  // A click on the last section scrolls the guide to it.
  help.browser()->verticalScrollBar()->setValue(0);
  QTreeWidgetItem* last = Visible(help.contents()).back();
  QTest::mouseClick(help.contents()->viewport(), Qt::LeftButton, {},
                    help.contents()->visualItemRect(last).center());
  EXPECT_GT(help.browser()->verticalScrollBar()->value(), 0);
}

}  // namespace
