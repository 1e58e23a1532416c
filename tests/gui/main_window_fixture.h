// A main window for the window tests: its own program folder, no timer (no
// socket is opened), no tray, the host's cards left out, dialogs recorded
// instead of run, the export file and the manual's opener asked of the
// test, and deleted firmware files deleted (never the user's trash).
#pragma once

#include "gui/main_window.h"
#include "gui/list_table_model.h"
#include "gui_test_support.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace durori::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  MainWindowOptions options() {
    MainWindowOptions options;
    options.paths = dir_.paths();
    options.start_timer = false;
    options.tray_available = [] { return false; };
    options.list_cards = [] { return std::vector<NetworkCard>{}; };
    options.run_modal = [this](QDialog& dialog) {
      ++modal_runs_;
      modal_caption_ = dialog.windowTitle();
      if (on_modal_) on_modal_(dialog);
    };
    options.choose_export_file = [this](const QString& suggested) {
      return choose_export_ ? choose_export_(suggested) : QString();
    };
    options.open_manual = [this](const QUrl& url) {
      opened_urls_.push_back(url.toString());
      return manual_handler_;
    };
    options.move_to_trash = [](const std::string&) { return false; };
    return options;
  }

  std::unique_ptr<MainWindow> make_window() { return std::make_unique<MainWindow>(options()); }

  static void announce(MainWindow& window, const std::string& fields) {
    window.runtime().devices().handle_announcement(fields.c_str());
    window.device_model()->sync();
  }

  ProgramDirFixture dir_;
  int modal_runs_ = 0;
  QString modal_caption_;
  std::function<void(QDialog&)> on_modal_;
  std::function<QString(const QString&)> choose_export_;
  std::vector<QString> opened_urls_;
  bool manual_handler_ = false;
};

}  // namespace durori::testing
