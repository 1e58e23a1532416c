/*
 * Drives the running window from a folder of text files for end-to-end tests. The hook hangs on
 * the window's ticked signal. On each tick it first consumes the commands file, then rewrites the
 * state file unless the window has shut down. Commands act through the window's own objects
 * (toolbar actions, the tab widget, the list views, the Setting model), so they take the same
 * paths as user input. The state is read back from the models and the status bar, and each text
 * passes through field so the file's line and tab layout holds.
 */
#include "gui/test_hook.h"

#include "engine/settings_list.h"
#include "gui/main_window.h"
#include "protocol/device_table.h"
#include "gui/list_table_model.h"
#include "gui/list_view.h"
#include "gui/part_status_bar.h"
#include "gui/progress_delegate.h"
#include "gui/tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTabWidget>
#include <QTextStream>

namespace durori {
namespace {

// One field of a state line: control characters become blanks.
QString field(QString text) {
  // Every character below 0x20 is blanked, tab, newline and carriage return among them, so
  // "v1\tbeta" is written as "v1 beta" and never splits a line or a column.
  for (QChar& c : text) {
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  }
  return text;
}

}  // namespace

TestHook* TestHook::attach_from_environment(MainWindow& window) {
  const QString folder = qEnvironmentVariable("DURORI_TEST_HOOK_DIR");
  // An unset or empty variable leaves the hook off.
  if (folder.isEmpty()) return nullptr;
  QDir().mkpath(folder);
  // The window becomes the QObject parent in the constructor, so the caller never deletes the
  // hook.
  return new TestHook(window, folder);
}

TestHook::TestHook(MainWindow& window, const QString& folder)
    : QObject(&window), window_(window), folder_(folder) {
  // One after_tick per tick of the window; the hook has no timer of its own.
  connect(&window, &MainWindow::ticked, this, &TestHook::after_tick);
}

void TestHook::after_tick() {
  // The count goes up before the commands run, so the state written in the same tick shows the new
  // count.
  ++ticks_;
  run_commands();
  // Once the window reports it is shut down, the last state file written stays as it is.
  if (!window_.is_shut_down()) write_state();
}

void TestHook::run_commands() {
  QFile file(folder_ + QStringLiteral("/commands"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  file.close();
  // The file is read whole and removed before any command runs, so each command runs once even
  // when it leads into a nested event loop in which the hook ticks again.
  file.remove();
  for (const QString& line : lines) run(line.trimmed());
}

void TestHook::run(const QString& line) {
  // The line is split at single blanks: "width log 2 150" gives the word "width" and the rest "log
  // 2 150". A line without a blank is all word, with an empty rest.
  const QString word = line.section(QLatin1Char(' '), 0, 0);
  const QString rest = line.section(QLatin1Char(' '), 1);
  if (word == QLatin1String("press")) {
    // A text that matches no button finds no action, and the command does nothing.
    if (QAction* action = find_tool_bar_action(window_.tool_bar(), rest)) action->trigger();
  } else if (word == QLatin1String("tab")) {
    // toInt gives 0 for text that is not a number, so "tab x" asks for index 0.
    window_.tabs()->setCurrentIndex(rest.toInt());
  } else if (word == QLatin1String("width")) {
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Any other count, such as "width log 150", drops the whole command.
    if (args.size() != 3) return;
    const QString list = args[0];
    ListView* view = list == QLatin1String("log")        ? window_.log_view()
                     : list == QLatin1String("status")   ? window_.device_view()
                     : list == QLatin1String("firmware") ? window_.firmware_view()
                     : list == QLatin1String("setting")  ? window_.settings_view()
                                                         : nullptr;
    // An unknown list name leaves view null, and nothing changes.
    if (view != nullptr) view->setColumnWidth(args[1].toInt(), args[2].toInt());
  } else if (word == QLatin1String("about")) {
    // The box runs an event loop of its own; the hook goes on ticking in it.
    QMetaObject::invokeMethod(&window_, [this] { window_.run_command(kCmdAbout); }, Qt::QueuedConnection);
  } else if (word == QLatin1String("close")) {
    // Queued like "about", so the close runs after this tick has returned rather than inside it.
    QMetaObject::invokeMethod(&window_, [this] { window_.close(); }, Qt::QueuedConnection);
  } else if (word == QLatin1String("tick") || word == QLatin1String("untick")) {
    // As a click on the card's check box in the Setting list.
    ListTableModel& cards = *window_.settings_model();
    // Every row whose item text equals the rest is set, so rows with the same name all change. The
    // rest may contain blanks.
    for (int row = 0; row < cards.rowCount(); ++row) {
      if (QString::fromStdString(cards.cell(row, kSetColItem)) != rest) continue;
      const QModelIndex box = cards.index(row, 0);
      // A row that is not enabled is skipped, as its disabled check box would ignore a click.
      if (cards.flags(box) & Qt::ItemIsEnabled) {
        cards.setData(box, word == QLatin1String("tick") ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
      }
    }
  }
}

void TestHook::write_state() {
  QSaveFile file(folder_ + QStringLiteral("/state"));
  if (!file.open(QIODevice::WriteOnly)) return;
  QTextStream out(&file);
  Runtime& runtime = window_.runtime();
  out << "tick " << ticks_ << "\n";
  out << "started " << (runtime.endpoint().scan_step.load() >= 6 ? 1 : 0) << "\n";
  for (int part = 0; part < PartStatusBar::kPartCount; ++part) {
    out << "status " << part << " " << field(window_.status_bar()->part_text(part)) << "\n";
  }
  const ListTableModel& devices = *window_.device_model();
  out << "rows " << devices.rowCount() << "\n";
  for (int row = 0; row < devices.rowCount(); ++row) {
    const QString notify = cell_display_text(devices.cell(row, kColNotify));
    const std::optional<int> percent =
        download_percent(notify, cell_display_text(devices.cell(row, kColGzfLen)));
    // While the notify text and the Gzf length yield a percentage, the row shows that percentage
    // and no mark. Otherwise it shows the notify text and the window's outcome mark for the row.
    const OutcomeMark mark = percent ? OutcomeMark::None : window_.outcome_mark(row);
    out << "row " << field(cell_display_text(devices.cell(row, kColMac))) << "\t" << (devices.checked(row) ? 1 : 0)
        << "\t" << field(cell_display_text(devices.cell(row, kColVer))) << "\t"
        << field(percent ? percent_text(*percent) : notify) << "\t"
        << (mark == OutcomeMark::Success ? "ok" : mark == OutcomeMark::Failure ? "failed" : "") << "\n";
  }
  const ListTableModel& cards = *window_.settings_model();
  for (int row = 0; row < cards.rowCount(); ++row) {
    // Columns: item name, ticked, enabled (whether it can be ticked), then the Data cell.
    out << "card " << field(cell_display_text(cards.cell(row, kSetColItem))) << "\t" << (cards.checked(row) ? 1 : 0)
        << "\t" << ((cards.flags(cards.index(row, 0)) & Qt::ItemIsEnabled) ? 1 : 0) << "\t"
        << field(cell_display_text(cards.cell(row, kSetColData))) << "\n";
  }
  out << "firmware_rows " << window_.firmware_model()->rowCount() << "\n";
  out << "log_rows " << window_.log_model()->rowCount() << "\n";
  // Any modal widget counts, the About box from the "about" command too.
  out << "modal " << (QApplication::activeModalWidget() != nullptr ? 1 : 0) << "\n";
  out.flush();
  // The temporary file replaces "state" only here, after the flush. A failed open at the start
  // writes nothing and leaves the previous state in place.
  file.commit();
}

}  // namespace durori
