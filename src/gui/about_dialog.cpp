/*
 * Builds the About box in its constructor: icon, version line, notice and an OK button on a grid.
 * It keeps the two text labels so that version_line and notice_line can read back what is shown.
 */
#include "gui/about_dialog.h"

#include "gui/program_icon.h"
#include "engine/program_identity.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace durori {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  setModal(true);
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(9);
  setFont(font);

  auto* icon = new QLabel(this);
  icon->setPixmap(program_icon().pixmap(32, 32));
  version_ = new QLabel(QString::asprintf("%s Version %s", kProgramTitle, kVersionText), this);
  notice_ = new QLabel(QString::fromLatin1(kAboutNotice), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  // The icon and the button span both rows, so the version and the notice stack in the middle
  // column.
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(version_, 0, 1);
  layout->addWidget(notice_, 1, 1);
  layout->addWidget(buttons, 0, 2, 2, 1, Qt::AlignTop);
  // SetFixedSize makes the dialog take its layout's size hint and not be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString AboutDialog::version_line() const { return version_->text(); }
QString AboutDialog::notice_line() const { return notice_->text(); }

}  // namespace durori
