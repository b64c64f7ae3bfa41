// SPDX-License-Identifier: Apache-2.0
#include "HelpWindow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Pictures.h"

namespace kt3gui {
namespace {

constexpr const char* kGuideResource = ":/help/guide.html";
constexpr const char* kSearchPlaceholder = "Search";

// Turns an HTML fragment into plain text through a temporary QTextDocument, so tags are dropped
// and entities decoded, e.g. "A &amp; <b>B</b>" gives "A & B".
QString PlainText(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return document.toPlainText();
}

}  // namespace

CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("HelpWindow");
  setWindowTitle(QString::fromLatin1(kHelpTitle));
  setWindowIcon(PictureIcon("logo"));

  search_ = new QLineEdit(this);
  search_->setObjectName("HelpSearch");
  search_->setPlaceholderText(QString::fromLatin1(kSearchPlaceholder));
  search_->setClearButtonEnabled(true);
  contents_ = new QTreeWidget(this);
  contents_->setObjectName("HelpContents");
  contents_->setHeaderHidden(true);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("HelpBrowser");
  // The guide links only to its own sections; nothing leaves the window.
  browser_->setOpenExternalLinks(false);
  // Links inside the guide still scroll the browser, while external links are not handed to the
  // desktop.
  browser_->setOpenLinks(true);

  QFile file(QString::fromLatin1(kGuideResource));
  QString html;
  // If the resource cannot be opened, html stays empty: the browser shows nothing and the contents
  // tree has no sections.
  if (file.open(QIODevice::ReadOnly)) html = QString::fromUtf8(file.readAll());
  browser_->setHtml(html);
  buildContents(html);

  auto* left = new QWidget(this);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(search_);
  column->addWidget(contents_, 1);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(left);
  splitter->addWidget(browser_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({260, 640});
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(splitter);
  resize(920, 620);

  // Choosing an item scrolls to the anchor stored in its UserRole data; a null current item is
  // ignored.
  connect(contents_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) showSection(item->data(0, Qt::UserRole).toString());
  });
  connect(search_, &QLineEdit::textChanged, this, &CHelpWindow::applySearch);
  // Typing filters the tree at once, and Return steps to the next hit in the text.
  connect(search_, &QLineEdit::returnPressed, this, &CHelpWindow::findNext);
}

void CHelpWindow::buildContents(const QString& html) {
  // The guide's sections are its h2 and h3 headings, each with an id.
  static const QRegularExpression heading(
      QString::fromLatin1(R"re(<h([23])\s+id="([^"]+)"\s*>(.*?)</h\1>)re"),
      QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
  std::vector<qsizetype> starts;
  for (auto it = heading.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    Section section;
    section.level = m.captured(1).toInt();
    section.id = m.captured(2);
    section.title = PlainText(m.captured(3)).trimmed();
    sections_.push_back(section);
    // Each heading's offset is kept so that a section's text runs from its own heading to the next
    // heading of either level.
    starts.push_back(m.capturedStart());
  }
  QTreeWidgetItem* chapter = nullptr;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    // The last section runs to the end of the guide; e.g. headings at offsets 100 and 500 in a
    // guide of 900 characters give texts of 400 characters each.
    const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : html.size();
    sections_[i].text = PlainText(html.mid(starts[i], end - starts[i]));
    QTreeWidgetItem* item = nullptr;
    // An h3 hangs under the latest h2; an h3 before any h2 becomes a top-level item, as does every
    // h2, which then becomes the new chapter.
    if (sections_[i].level == 3 && chapter != nullptr) {
      item = new QTreeWidgetItem(chapter);
    } else {
      item = new QTreeWidgetItem(contents_);
      chapter = item;
    }
    item->setText(0, sections_[i].title);
    item->setData(0, Qt::UserRole, sections_[i].id);
    sections_[i].item = item;
  }
  contents_->expandAll();
}

void CHelpWindow::showSection(const QString& id) { browser_->scrollToAnchor(id); }

void CHelpWindow::applySearch(const QString& query) {
  // The query is split on whitespace with empty parts dropped, so a blank query gives no words and
  // every section stays visible.
  const QStringList words = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  for (Section& section : sections_) {
    bool hit = true;
    // A section matches only if it contains every word, case-insensitively; e.g. "signal port"
    // needs both words somewhere in the section's text.
    for (const QString& word : words) hit = hit && section.text.contains(word, Qt::CaseInsensitive);
    section.item->setHidden(!hit);
  }
  // A chapter stays while one of its sections matches.
  for (Section& section : sections_) {
    // This runs after the first loop because that loop may have hidden the chapter; a visible h3
    // unhides its parent even when the chapter's own text lacks a word.
    if (section.level == 3 && !section.item->isHidden() && section.item->parent())
      section.item->parent()->setHidden(false);
  }
  if (words.isEmpty()) return;
  // The first hit from the top.
  QTextCursor start(browser_->document());
  // The cursor goes back to the document start, so find() marks the first hit of the first word
  // only.
  browser_->setTextCursor(start);
  browser_->find(words.front());
}

void CHelpWindow::findNext() {
  // Only the first space-separated word of the trimmed text is searched, e.g. "signal port"
  // searches for "signal".
  const QString text = search_->text().trimmed().section(QLatin1Char(' '), 0, 0);
  if (text.isEmpty()) return;
  // When no hit remains below the cursor, the search moves to the start and tries once more; a
  // word absent from the guide finds nothing either way.
  if (!browser_->find(text)) {
    // From the top again.
    browser_->moveCursor(QTextCursor::Start);
    browser_->find(text);
  }
}

}  // namespace kt3gui
