// The orderly end of the program when something outside the window asks for
// it: a termination signal (SIGTERM, SIGINT, SIGHUP, read from
// TerminationSignals on the event loop's thread, never inside a signal
// handler) or the desktop's quit request when the session ends. Either
// takes the road of File/Exit without its exit question (the program is
// told to end; no one may be there to answer): a pop-up menu or a modal
// dialog that is open (the exit question too) is closed first, then the
// main window is closed, which runs its shutdown
// sequence (workers stopped within their bounded waits, column widths, log
// files, tray icon, window placement) and ends the program with code 0.
//
// A quit that ends the event loop without closing the window (a desktop's
// quit request while the window hides in the tray) still runs the shutdown
// sequence before the loop's caller goes on. GUI thread only.
#pragma once

#include "platform/termination_signals.h"

#include <QObject>

class QSocketNotifier;

namespace durori {

class MainWindow;

class TerminationWatch : public QObject {
 public:
  // Watches the signals (when open) and the application's quit for the
  // window; both must outlive this object.
  TerminationWatch(MainWindow& window, TerminationSignals& termination_signals);

  // Closes open pop-ups and modal dialogs, then (from the event loop) the
  // main window. What a termination signal does.
  void request_end();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void signals_readable();

  MainWindow& window_;
  TerminationSignals& signals_;
  QSocketNotifier* notifier_ = nullptr;
  bool ending_ = false;
};

}  // namespace durori
