// The About box: caption "About", the program icon, "LDX Durori Version
// 1.084", a one-line notice and an OK button. Modal; the main window opens
// it through a seam (see MainWindowOptions) so tests never block on it.
// GUI thread only.
#pragma once

#include <QDialog>

class QLabel;

namespace durori {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  QString version_line() const;
  QString notice_line() const;

 private:
  QLabel* version_ = nullptr;
  QLabel* notice_ = nullptr;
};

}  // namespace durori
