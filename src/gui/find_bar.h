// The find bar under the device list (Ctrl+F, File menu "Find..."): "Find:",
// the query field, the summary ("12 of 1024 shown, 12 ticked"), the button
// "Tick only shown" and a close button. The bar only reports what the user
// does; the main window filters, ticks and closes the bar (also on Esc).
// Hidden until opened. GUI thread only.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace durori {

class FindBar : public QWidget {
  Q_OBJECT

 public:
  explicit FindBar(QWidget* parent = nullptr);

  QLineEdit* query_field() const { return query_; }
  QLabel* summary_label() const { return summary_; }
  QPushButton* tick_only_shown_button() const { return tick_only_shown_; }
  QToolButton* close_button() const { return close_; }

  void set_summary(const QString& text);

 signals:
  void query_changed(const QString& query);
  void tick_only_shown();
  void close_requested();

 private:
  QLineEdit* query_;
  QLabel* summary_;
  QPushButton* tick_only_shown_;
  QToolButton* close_;
};

}  // namespace durori
