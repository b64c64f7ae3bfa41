// SPDX-License-Identifier: Apache-2.0
#include "PasswordEntryDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Pictures.h"

namespace kt3gui {

namespace {
constexpr const char* kOk = "OK";
constexpr const char* kCancel = "Cancel";

// Builds a line that reads like plain text: read-only, without a frame, with a transparent base so
// the dialog background shows through, and without keyboard focus so Tab passes over it to the
// password field.
QLineEdit* readOnlyLine(const std::string& text, QWidget* parent) {
  auto* line = new QLineEdit(QString::fromStdString(text), parent);
  line->setReadOnly(true);
  line->setFocusPolicy(Qt::NoFocus);
  line->setFrame(false);
  QPalette pal = line->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  line->setPalette(pal);
  return line;
}
}  // namespace

// Lays out the logo at the top left, the three identity lines and the password row to its right,
// and the buttons below. The dialog ends as Accepted only through OK, or through Enter, because OK
// is the default button.
CPasswordEntryDlg::CPasswordEntryDlg(const kt3console::PasswordPrompt& prompt, QWidget* parent)
    : QDialog(parent) {
  setObjectName("PasswordEntryDlg");
  setWindowTitle(QString::fromStdString(prompt.title));
  setWindowIcon(PictureIcon("logo"));

  auto* picture = new QLabel(this);
  picture->setPixmap(Picture("logo", QSize(48, 48)));
  picture->setAlignment(Qt::AlignTop);

  auto* identity = new QVBoxLayout;
  identity->setSpacing(0);
  // Bold is applied to a copy of the line's own font, so the family and size still follow the
  // style.
  QLineEdit* model = readOnlyLine(prompt.modelLine, this);
  QFont bold = model->font();
  bold.setBold(true);
  model->setFont(bold);
  identity->addWidget(model);
  identity->addWidget(readOnlyLine(prompt.ipLine, this));
  identity->addWidget(readOnlyLine(prompt.macLine, this));

  field_ = new QLineEdit(this);
  field_->setEchoMode(QLineEdit::Password);
  field_->setMinimumWidth(200);
  // Keep the typed text out of every clipboard and input-method history.
  field_->setAttribute(Qt::WA_InputMethodEnabled, false);
  // Without a context menu the field offers no Copy, Paste or Select All entries.
  field_->setContextMenuPolicy(Qt::NoContextMenu);
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(new QLabel(QString::fromStdString(prompt.passwordLabel), this));
  passwordRow->addWidget(field_, 1);

  auto* buttons = new QDialogButtonBox(this);
  // As the default button, OK is pressed by Enter in the password field.
  buttons->addButton(QString::fromLatin1(kOk), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QString::fromLatin1(kCancel), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* right = new QVBoxLayout;
  right->addLayout(identity);
  right->addSpacing(10);
  right->addLayout(passwordRow);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  top->addWidget(picture);
  top->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addWidget(buttons);
  // The dialog takes the size of its layout's hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Focus is set after every widget exists, so typing goes straight into the password field.
  field_->setFocus();
}

// The field is emptied here as well, so the text is dropped even when takePassword() was never
// called, as after Cancel.
CPasswordEntryDlg::~CPasswordEntryDlg() { field_->clear(); }

// The text is copied out before the field is cleared, so a second call returns an empty string.
std::string CPasswordEntryDlg::takePassword() {
  std::string text = field_->text().toStdString();
  field_->clear();
  return text;
}

}  // namespace kt3gui
