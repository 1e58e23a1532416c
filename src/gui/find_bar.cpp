/*
 * Builds the find bar as one horizontal row holding a label, the query field, a summary label, the
 * "tick only shown" button and a close button, all owned by the bar. The constructor wires each
 * child's user signal straight to one of the bar's own signals, so the bar holds no find state
 * itself. It starts hidden. set_summary is its only setter and touches the label only when the
 * text really differs.
 */
#include "gui/find_bar.h"

#include "engine/view_tips.h"
#include "gui/plain_tooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace durori {

FindBar::FindBar(QWidget* parent)
    : QWidget(parent),
      query_(new QLineEdit(this)),
      summary_(new QLabel(this)),
      tick_only_shown_(new QPushButton(QString::fromLatin1(kTickOnlyShownText), this)),
      close_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(4);
  auto* label = new QLabel(QString::fromLatin1(kFindBarLabel), this);
  // The buddy lets the label's mnemonic move focus into the query field.
  label->setBuddy(query_);
  layout->addWidget(label);

  query_->setClearButtonEnabled(true);
  query_->setMaxLength(63);  // no cell holds more
  query_->setToolTip(plain_tooltip(QString::fromLatin1(kFindBarTip)));
  // The accessible name is the label text without its last character.
  query_->setAccessibleName(QString::fromLatin1(kFindBarLabel).chopped(1));
  query_->setAccessibleDescription(QString::fromLatin1(kFindBarTip));
  query_->setMinimumWidth(80);
  layout->addWidget(query_, 1);

  summary_->setTextFormat(Qt::PlainText);
  layout->addWidget(summary_);

  tick_only_shown_->setToolTip(plain_tooltip(QString::fromLatin1(kTickOnlyShownTip)));
  tick_only_shown_->setAccessibleDescription(QString::fromLatin1(kTickOnlyShownTip));
  // Without auto-default the button never becomes a default button that Enter could press.
  tick_only_shown_->setAutoDefault(false);
  layout->addWidget(tick_only_shown_);

  close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close_->setAutoRaise(true);
  close_->setToolTip(plain_tooltip(QString::fromLatin1(kCloseFindBarTip)));
  close_->setAccessibleName(QString::fromLatin1(kCloseFindBarTip));
  // Tab can reach the close button, but a click on it does not move focus away from the field.
  close_->setFocusPolicy(Qt::TabFocus);
  layout->addWidget(close_);

  // Signal-to-signal connections: each child's signal re-emits as the bar's own signal with the
  // same arguments.
  connect(query_, &QLineEdit::textChanged, this, &FindBar::query_changed);
  connect(tick_only_shown_, &QPushButton::clicked, this, &FindBar::tick_only_shown);
  connect(close_, &QToolButton::clicked, this, &FindBar::close_requested);
  hide();
}

void FindBar::set_summary(const QString& text) {
  // Skipping an identical text avoids a needless relayout of the bar.
  if (summary_->text() != text) summary_->setText(text);
}

}  // namespace durori
