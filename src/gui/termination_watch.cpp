#include "gui/termination_watch.h"

#include "gui/main_window.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSocketNotifier>

namespace durori {

TerminationWatch::TerminationWatch(MainWindow& window, TerminationSignals& termination_signals)
    : QObject(&window), window_(window), signals_(termination_signals) {
  if (signals_.is_open()) {
    notifier_ = new QSocketNotifier(signals_.descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationWatch::signals_readable);
  }
  // Every end of the event loop passes here; the shutdown sequence runs once.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { window_.shut_down(); });
  // The session ends (logout, shutdown): the window closes without asking.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { window_.skip_exit_question(); });
  qApp->installEventFilter(this);
}

bool TerminationWatch::eventFilter(QObject* watched, QEvent* event) {
  // The application's quit (the session manager's, or Qt's own when the
  // session ends) closes the windows: no question then.
  if (watched == qApp && event->type() == QEvent::Quit) window_.skip_exit_question();
  return QObject::eventFilter(watched, event);
}

void TerminationWatch::signals_readable() {
  bool any = false;
  while (signals_.take() != 0) any = true;
  if (any) request_end();
}

void TerminationWatch::request_end() {
  // A second signal while the first is being handled changes nothing.
  if (ending_) return;
  ending_ = true;
  window_.skip_exit_question();  // no question, and an open one counts as answered "Close anyway"
  // Menus and dialogs run event loops of their own; each is ended first, so
  // the window's close runs from the main loop. A few rounds at most: a
  // dialog may have opened another.
  for (int round = 0; round < 16; ++round) {
    QWidget* open = QApplication::activePopupWidget();
    if (open == nullptr) open = QApplication::activeModalWidget();
    if (open == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(open)) {
      dialog->reject();
    } else {
      open->close();
    }
  }
  QMetaObject::invokeMethod(&window_, [this] { window_.close_without_asking(); }, Qt::QueuedConnection);
}

}  // namespace durori
