/*
 * Builds the tool's main window and drives it: a menu bar with hidden shortcut keys, a tool bar,
 * tabs holding the device list (with its find bar), the firmware list and the settings list, the
 * log list below them, and a status bar. All commands from menus, tool bar, tray, keys and context
 * menus go through run_command to the Runtime, which owns the tables; the list models wrap those
 * tables and are synced after a command changes one. A precise timer calls tick, which advances
 * the runtime and redraws the status bar only when its texts changed. Every close passes through
 * closeEvent, where may_exit may ask first, and shut_down then stops the timer and workers once,
 * saves column widths, the device column order and the window placement, and emits finished.
 */
#include "gui/main_window.h"

#include "gui/about_dialog.h"
#include "gui/client_area.h"
#include "gui/device_list_actions.h"
#include "gui/device_list_filter.h"
#include "gui/find_bar.h"
#include "gui/help_opener.h"
#include "gui/plain_tooltip.h"
#include "engine/column_order.h"
#include "engine/device_filter.h"
#include "engine/view_tips.h"
#include "engine/exit_question.h"
#include "engine/settings.h"
#include "engine/settings_list.h"
#include "gui/program_icon.h"
#include "engine/program_identity.h"
#include "firmware/firmware_list.h"
#include "log/event_log.h"
#include "protocol/device_table.h"
#include "base/column_table.h"
#include "gui/command_menus.h"
#include "protocol/device_sort.h"
#include "gui/list_table_model.h"
#include "gui/list_view.h"
#include "gui/part_status_bar.h"
#include "gui/progress_delegate.h"
#include "gui/shared_font.h"
#include "gui/tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace durori {
namespace {

// The first dropped item, when it is a local file: its path; empty otherwise.
QString first_local_file(const QMimeData* mime) {
  // Returns empty for null data or no URLs; the emptiness check comes before urls().first(), which
  // needs a non-empty list.
  if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) return {};
  const QUrl first = mime->urls().first();
  // Only the first URL counts; a non-local URL gives an empty string, so the drag handlers reject
  // the whole drop.
  return first.isLocalFile() ? first.toLocalFile() : QString();
}

// Copies the rectangle into the stored placement in the order x, y, width, height.
WindowPlacement placement_of(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// The order of construction matters: runtime_ must exist before build_lists, whose models wrap its
// tables; build_lists must run before build_status_page, which adopts device_view_ and
// device_model_, and before log_view_ is used.
MainWindow::MainWindow(MainWindowOptions options) : options_(std::move(options)) {
  const std::string& ini = options_.paths.ini_path;
  setWindowTitle(QString::fromStdString(window_title()));
  setWindowIcon(program_icon());
  setAcceptDrops(true);

  // Created at 640 x 480, then moved to the stored placement. A rejected
  // placement leaves the position to the window system (the program does
  // not place the window); it is saved once the window is shown.
  resize(640, 480);
  // The stored placement is applied after the resize, so it wins; without one, placement_unsaved_
  // makes the first shown position get saved, and an optional new_window_position callback may
  // choose where the window starts.
  if (const std::optional<WindowPlacement> placement = load_window_placement(ini)) {
    setGeometry(placement->x, placement->y, placement->width, placement->height);
  } else {
    placement_unsaved_ = true;
    if (options_.new_window_position) move(options_.new_window_position());
  }

  RuntimeConfig config;
  config.debug_mode = options_.debug_mode;
  config.ini_path = ini;
  config.firmware_dir = options_.paths.firmware_dir;
  config.list_cards = options_.list_cards;
  runtime_ = std::make_unique<Runtime>(std::move(config));  // makes the firmware folder
  runtime_->set_restore_action([this] { restore_from_tray(); });
  // A move_to_trash callback from the options takes precedence; otherwise files go to the trash
  // through QFile::moveToTrash.
  if (options_.move_to_trash) {
    runtime_->set_move_to_trash(options_.move_to_trash);
  } else {
    runtime_->set_move_to_trash(
        [](const std::string& path) { return QFile::moveToTrash(QString::fromStdString(path)); });
  }

  build_menu_bar();

  client_area_ = new ClientArea(this);
  client_area_->setFocusPolicy(Qt::StrongFocus);
  setCentralWidget(client_area_);
  const QFont font = shared_font();

  tabs_ = new QTabWidget(client_area_);
  tabs_->setFont(font);
  tabs_->tabBar()->setFocusPolicy(Qt::ClickFocus);
  tool_bar_ = make_tool_bar(options_.debug_mode, client_area_);
  // Tool bar buttons reach run_command by the command id that action_command reads from the
  // action, the same route the context menus use.
  connect(tool_bar_, &QToolBar::actionTriggered, this, [this](QAction* action) {
    run_command(action_command(action));
  });
  for (QAction* action : tool_bar_->actions()) {
    if (action->isSeparator()) continue;
    const QString tip = QString::fromStdString(tool_bar_tip(action_command(action)));
    action->setToolTip(plain_tooltip(tip));
    // widgetForAction may return null, so only an existing button gets the accessible name and
    // Tab-only focus.
    if (QWidget* button = tool_bar_->widgetForAction(action)) {
      button->setAccessibleName(tip);
      button->setFocusPolicy(Qt::TabFocus);  // reached with Tab; a click leaves the focus where it was
    }
  }

  // build_lists creates all four list views; log_view_ is only valid from here on.
  build_lists(ini);
  log_view_->setFont(font);
  build_status_page();
  tabs_->addTab(status_page_, QStringLiteral("Status"));
  tabs_->addTab(firmware_view_, QStringLiteral("Firmware"));
  tabs_->addTab(settings_view_, QStringLiteral("Setting"));
  tabs_->setCurrentIndex(0);

  status_bar_ = new PartStatusBar(client_area_);
  status_bar_->setFont(font);
  // The client area lays out the four parts itself, top to bottom in the order given.
  client_area_->set_children(tool_bar_, tabs_, log_view_, status_bar_);

  tray_ = new Tray(windowTitle(), windowIcon(), options_.tray_available, this);
  connect(tray_, &Tray::command, this, [this](int id) { run_command(id); });

  // The log model already wraps event_log().list() from build_lists; the files are opened only
  // after that.
  event_log().open_files(ini, options_.paths.log_dir);

  // With options_.start_timer false the timer is configured but never started, so the window does
  // not tick on its own.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kTickMilliseconds);
  connect(&timer_, &QTimer::timeout, this, &MainWindow::tick);
  if (options_.start_timer) timer_.start();
  client_area_->setFocus();
}

// The timer stops first so no tick runs during teardown; the workers are stopped here only when
// shut_down did not already do it, and the models are released explicitly before the runtime
// member that owns their tables goes.
MainWindow::~MainWindow() {
  timer_.stop();
  // The workers end before the models let go of the tables they change.
  if (!shut_down_) runtime_->stop_workers();
  settings_model_.reset();
  firmware_model_.reset();
  device_model_.reset();
  log_model_.reset();
}

void MainWindow::build_menu_bar() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* export_list = file->addAction(QStringLiteral("Export device list..."));
  export_list->setShortcut(Qt::CTRL | Qt::Key_E);
  connect(export_list, &QAction::triggered, this, [this] { export_device_list(); });
  QAction* find = file->addAction(QString::fromLatin1(kFindMenuText));
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, this, &MainWindow::open_find_bar);
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("E&xit"));
  exit->setShortcut(Qt::CTRL | Qt::Key_Q);
  connect(exit, &QAction::triggered, this, [this] { run_command(kCmdExit); });
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  connect(help->addAction(QStringLiteral("&About ...")), &QAction::triggered, this,
          [this] { run_command(kCmdAbout); });

  // Keys without a menu item of their own.
  const auto add_key = [this](const QKeySequence& key, auto slot) {
    auto* action = new QAction(this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, slot);
  };
  // F5 scans, F1 opens the manual, and F6 / Shift+F6 move the focus to the next or previous part
  // of the window.
  add_key(QKeySequence(Qt::Key_F5), [this] { run_command(kCmdScan); });
  add_key(QKeySequence(Qt::Key_F1), [this] { open_help(); });
  add_key(QKeySequence(Qt::Key_F6), [this] { focus_next_part(true); });
  add_key(QKeySequence(Qt::SHIFT | Qt::Key_F6), [this] { focus_next_part(false); });
}

// Needs device_view_ and device_model_ from build_lists: the view is reparented into the page and
// the filter binds to both.
void MainWindow::build_status_page() {
  // The device list fills the page; the find bar, while open, sits under it.
  status_page_ = new QWidget(tabs_);
  auto* layout = new QVBoxLayout(status_page_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  device_view_->setParent(status_page_);
  layout->addWidget(device_view_, 1);
  find_bar_ = new FindBar(status_page_);
  find_bar_->setFont(shared_font());
  layout->addWidget(find_bar_);
  // The filter works on the device view and model; each time it is applied the summary line is
  // refreshed.
  device_filter_ = new DeviceListFilter(*device_view_, *device_model_, this);
  connect(find_bar_, &FindBar::query_changed, device_filter_, &DeviceListFilter::set_query);
  connect(find_bar_, &FindBar::tick_only_shown, this, &MainWindow::tick_only_shown);
  connect(find_bar_, &FindBar::close_requested, this, &MainWindow::close_find_bar);
  connect(device_filter_, &DeviceListFilter::applied, this, &MainWindow::update_find_summary);
  // Esc in the bar or the list closes the bar; only while it is open.
  find_escape_ = new QAction(status_page_);
  find_escape_->setShortcut(Qt::Key_Escape);
  find_escape_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  find_escape_->setEnabled(false);
  status_page_->addAction(find_escape_);
  connect(find_escape_, &QAction::triggered, this, &MainWindow::close_find_bar);
}

// Switches to the status tab first because the find bar lives on that page; selectAll lets new
// typing replace the previous query.
void MainWindow::open_find_bar() {
  tabs_->setCurrentWidget(status_page_);
  find_bar_->show();
  find_escape_->setEnabled(true);
  update_find_summary();
  find_bar_->query_field()->setFocus(Qt::ShortcutFocusReason);
  find_bar_->query_field()->selectAll();
}

void MainWindow::close_find_bar() {
  // Whether the bar held the focus is read before hiding it, since hiding moves the focus away;
  // only in that case does the focus go back to the device list.
  const bool had_focus = find_bar_->isAncestorOf(QApplication::focusWidget());
  find_bar_->query_field()->clear();  // every row shown again
  // The filter is given the empty query directly as well, so every row is shown again when the bar
  // closes.
  device_filter_->set_query(QString());
  find_bar_->hide();
  find_escape_->setEnabled(false);
  if (had_focus) device_view_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::update_find_summary() {
  // Nothing to do while the bar is hidden; open_find_bar calls this again right after showing it.
  if (!find_bar_->isVisible()) return;
  find_bar_->set_summary(QString::fromStdString(filter_summary(
      device_filter_->shown_count(), device_filter_->total_count(), device_filter_->ticked_count())));
}

// The first sync and re-apply make the filter's shown rows match the table as it is now; tick_only
// then changes the table's ticks by MAC, and the second sync makes the view show the new ticks.
void MainWindow::tick_only_shown() {
  device_model_->sync();  // the rows as the table has them now
  device_filter_->apply();
  const std::vector<std::string> macs = device_filter_->shown_macs();
  tick_only(runtime_->devices(), macs);
  device_model_->sync();
}

void MainWindow::open_help() {
  const QUrl manual(QString::fromLatin1(kManualUrl));
  // An open_manual callback from the options replaces the desktop handler; only when opening fails
  // is the information box shown, as plain text.
  const bool opened = options_.open_manual ? options_.open_manual(manual) : open_with_desktop_handler(manual);
  if (opened) return;
  QMessageBox box(QMessageBox::Information, QString::fromLatin1(kHelpBoxTitle), QString::fromLatin1(kHelpBoxText),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  run_dialog(box);
}

void MainWindow::build_lists(const std::string& ini) {
  // Widths are read in the order log, device, firmware, settings.
  ColumnTable log_columns = log_list_columns();
  load_column_widths(kLogListSection, log_columns, ini);
  ColumnTable device_columns = device_list_columns();
  hide_debug_columns(device_columns, options_.debug_mode);  // before the INI file, which may show them
  load_column_widths(kDeviceListSection, device_columns, ini);
  ColumnTable firmware_columns = firmware_list_columns();
  load_column_widths(kFirmwareListSection, firmware_columns, ini);
  ColumnTable settings_columns = settings_list_columns();
  load_column_widths(kSettingsListSection, settings_columns, ini);

  // The positional fields are checkable, key column, row_enabled and tip section: log rows have no
  // check box and key column -1.
  log_model_ = std::make_unique<ListTableModel>(event_log().list(), log_columns,
                                                ListTableModel::Options{false, -1, {}, kLogListSection});
  device_model_ = std::make_unique<ListTableModel>(runtime_->devices().list(), device_columns,
                                                   ListTableModel::Options{true, kColMac, {}, kDeviceListSection});
  firmware_model_ = std::make_unique<ListTableModel>(runtime_->firmware().table(), firmware_columns,
                                                     ListTableModel::Options{true, kFwColFile, {}, kFirmwareListSection});
  // One row per network card: the tick says whether discovery uses it.
  ListTableModel::Options card_rows{.checkable = true,
                                    .key_column = kSetColItem,
                                    .row_enabled = [this](int row) {
                                      return runtime_->card_settings().selectable(
                                          settings_model_->cell(row, kSetColItem));
                                    },
                                    .tip_section = kSettingsListSection};
  settings_model_ = std::make_unique<ListTableModel>(runtime_->settings(), settings_columns, std::move(card_rows));

  // The log list's default and reset widths are fresh described columns, not the widths just read
  // from the INI file.
  log_view_ = new ListView({.movable_columns = true, .follow_newest = true}, client_area_);
  log_view_->set_list_model(log_model_.get());
  log_view_->set_default_columns(log_list_columns());
  log_view_->set_reset_columns(log_list_columns());

  device_view_ = new ListView({.movable_columns = true, .first_column_fixed = true}, tabs_);
  device_view_->set_list_model(device_model_.get());
  device_view_->set_default_columns(device_list_columns());
  // Reset columns for the device list hide the debug columns exactly as at start, so a reset
  // matches a fresh run in the same mode.
  ColumnTable described = device_list_columns();
  hide_debug_columns(described, options_.debug_mode);
  device_view_->set_reset_columns(std::move(described));
  // A stored order is used only when load_column_order returns one for this column count;
  // column_order_loaded_ records that so shut_down keeps saving the order.
  if (const auto order = load_column_order(ini, kDeviceListSection, device_model_->columnCount())) {
    device_view_->set_column_order(*order);
    column_order_loaded_ = true;
  }
  // After a reset the stored order is removed and the flag cleared, so the order is saved again
  // only if the user moves a column.
  connect(device_view_, &ListView::columns_reset, this, [this] {
    forget_column_order(options_.paths.ini_path, kDeviceListSection);
    column_order_loaded_ = false;
  });
  // Any inserted row hides the sort arrow, because the sort reordered the table once and new rows
  // are not kept in that order.
  connect(device_model_.get(), &QAbstractItemModel::rowsInserted, this, [this] {
    device_view_->horizontalHeader()->setSortIndicatorShown(false);  // the sort is a one-time reorder
  });
  // The notify column gets a progress delegate built with kColGzfLen, and each row's outcome mark
  // comes from outcome_mark.
  auto* notify = new DownloadProgressDelegate(kColGzfLen, device_view_);
  notify->set_outcome_marks([this](const QModelIndex& index) { return outcome_mark(index.row()); });
  device_view_->setItemDelegateForColumn(kColNotify, notify);
  // WidgetShortcut makes Copy fire only while the device list itself has the focus.
  auto* copy = new QAction(device_view_);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  device_view_->addAction(copy);
  connect(copy, &QAction::triggered, this, &MainWindow::copy_selected_devices);
  device_view_->horizontalHeader()->setSectionsClickable(true);
  connect(device_view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &MainWindow::device_header_clicked);
  // The device and firmware menus are built once here and popped up again on every right-click.
  device_view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(device_view_, &QWidget::customContextMenuRequested, this, &MainWindow::show_device_menu);
  device_menu_ = make_command_menu(device_menu_items(options_.debug_mode), this);
  connect(device_menu_, &QMenu::triggered, this, [this](QAction* action) { run_command(action_command(action)); });

  // Default options: the firmware list's columns cannot be moved and it does not follow new rows.
  firmware_view_ = new ListView({}, tabs_);
  firmware_view_->set_list_model(firmware_model_.get());
  firmware_view_->set_default_columns(firmware_list_columns());
  firmware_view_->set_reset_columns(firmware_list_columns());
  firmware_view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(firmware_view_, &QWidget::customContextMenuRequested, this, &MainWindow::show_firmware_menu);
  firmware_menu_ = make_command_menu(firmware_menu_items(), this);
  connect(firmware_menu_, &QMenu::triggered, this, [this](QAction* action) { run_command(action_command(action)); });

  settings_view_ = new ListView({.movable_columns = true}, tabs_);
  settings_view_->set_list_model(settings_model_.get());
  settings_view_->set_default_columns(settings_list_columns());
  settings_view_->set_reset_columns(settings_list_columns());
}

OutcomeMark MainWindow::outcome_mark(int row) const {
  return device_outcome_mark(runtime_->updates().outcomes(), *device_model_, row);
}

// The options' file chooser and modal runner, when set, replace the normal dialogs.
bool MainWindow::export_device_list() {
  return export_device_list_to_file(this, options_.paths.ini_path, runtime_->devices(), runtime_->updates().outcomes(),
                                    options_.choose_export_file, options_.run_modal);
}

void MainWindow::copy_selected_devices() {
  const QString text = selected_devices_text(*device_view_, *device_model_, runtime_->updates().outcomes());
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// The single dispatch for every command id; ids it does not know are ignored.
void MainWindow::run_command(int id) {
  switch (id) {
    case kCmdAbout: open_about(); return;
    // close() goes through closeEvent, so Exit may still be refused by may_exit.
    case kCmdExit: close(); return;
    case kCmdRestore: runtime_->schedule().request_restore(); return;
    case kCmdClear: runtime_->clear(); return;
    case kCmdScan: runtime_->start_scan(); return;
    case kCmdUpdateAll:
    case kCmdRebootAll:
    case kCmdBcTestAll:
    case kCmdUcTestAll: runtime_->request_job(id); return;
    case kCmdDeleteThis:
    case kCmdDeleteAll:
    case kCmdDeleteSelected:
      runtime_->firmware_command(id);
      // Firmware commands change the firmware table, so its model is synced right after.
      firmware_model_->sync();
      return;
    default:
      if (id >= kCmdWebpage && id <= kCmdOpenGzfPath) {
        // Syncing before the command makes focused_device read the row as the table has it now;
        // the column of the last device right-click is passed along.
        device_model_->sync();
        runtime_->device_command(id, focused_device(), device_right_click_column_);
      }
      return;
  }
}

void MainWindow::tick() {
  // After shutdown the timer is stopped, but a tick already queued still returns here without
  // touching the runtime.
  if (shut_down_) return;
  runtime_->tick();
  refresh_status_bar();
  emit ticked();
}

void MainWindow::refresh_status_bar() {
  const StatusTexts& texts = runtime_->status();
  const unsigned long version = texts.version();
  // The loop runs only when the version changed since the last refresh; repeated ticks with the
  // same version, say 7, redraw nothing.
  if (version == status_version_) return;
  status_version_ = version;
  for (int part = 0; part < PartStatusBar::kPartCount; ++part) {
    status_bar_->set_part_text(part, cell_display_text(texts.get(part)));
  }
}

FocusedDevice MainWindow::focused_device() const {
  const QModelIndex current = device_view_->currentIndex();
  // No device when there is no current index or the filter hides its row; otherwise the MAC cell
  // of that row.
  if (!current.isValid() || device_view_->isRowHidden(current.row())) return std::nullopt;
  return device_model_->cell(current.row(), kColMac);
}

void MainWindow::show_device_menu(const QPoint& position) {
  // The column under the click is remembered for run_command's device commands.
  device_right_click_column_ = device_view_->columnAt(position.x());
  device_menu_->popup(device_view_->viewport()->mapToGlobal(position));
}

void MainWindow::show_firmware_menu(const QPoint& position) {
  // indexAt must see the rows as the table has them, so the model is synced first; a click below
  // the rows records row -1.
  firmware_model_->sync();  // the row under the click, as the table has it now
  const QModelIndex hit = firmware_view_->indexAt(position);
  runtime_->firmware().record_right_click(hit.isValid() ? hit.row() : -1, firmware_view_->columnAt(position.x()));
  firmware_menu_->popup(firmware_view_->viewport()->mapToGlobal(position));
}

void MainWindow::device_header_clicked(int column) {
  // Sorts the runtime's table, then syncs the view to the new order before drawing the arrow.
  sort_devices_by_column(runtime_->devices(), column);
  device_model_->sync();
  update_sort_arrow();
}

void MainWindow::update_sort_arrow() {
  QHeaderView* header = device_view_->horizontalHeader();
  const SortArrow arrow = sort_arrow(runtime_->devices());
  // A negative column from sort_arrow means the table has no current sort, so the arrow is hidden.
  if (arrow.column < 0) {
    header->setSortIndicatorShown(false);
    return;
  }
  header->setSortIndicator(arrow.column, arrow.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
}

void MainWindow::open_about() {
  AboutDialog dialog(this);
  run_dialog(dialog);
}

void MainWindow::run_dialog(QDialog& dialog) {
  // A run_modal callback from the options replaces exec for every dialog.
  if (options_.run_modal) {
    options_.run_modal(dialog);
  } else {
    dialog.exec();
  }
}

bool MainWindow::may_exit() {
  // Closing without the question after close_without_asking or after shutdown; a second close
  // while the question is open is refused.
  if (exit_unasked_ || shut_down_) return true;
  if (asking_exit_) return false;  // the question is open already
  const std::optional<ExitQuestion> question = exit_question(*runtime_);
  if (!question) return true;
  QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromStdString(question->text), QMessageBox::NoButton,
                  this);
  QPushButton* close_anyway =
      box.addButton(QString::fromStdString(question->close_anyway), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QString::fromStdString(question->cancel), QMessageBox::RejectRole);
  // Cancel is both default and escape button, so Enter or Esc keeps the window open.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  asking_exit_ = true;
  run_dialog(box);
  asking_exit_ = false;
  // A termination signal while the question was open closes all the same.
  return exit_unasked_ || box.clickedButton() == close_anyway;
}

void MainWindow::close_without_asking() {
  // The flag is set before close() so may_exit lets the close through without asking.
  exit_unasked_ = true;
  close();
}

// Keys that no child took: Alt with "?" or "/" opens the About box (with
// or without the Shift that "?" needs on many layouts), "A" or "a" starts a
// scan. A list with the keyboard focus takes letters for its own search.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Alt must be held without Ctrl or Meta; Shift is allowed because "?" needs it on many layouts.
  const Qt::KeyboardModifiers mods = event->modifiers();
  if ((mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) &&
      (event->key() == Qt::Key_Question || event->key() == Qt::Key_Slash)) {
    run_command(kCmdAbout);
    event->accept();
    return;
  }
  const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  // The typed text is compared, not the key code, so the key producing "a" on the current layout
  // counts; Shift is allowed, which gives "A".
  if ((event->text() == QLatin1String("a") || event->text() == QLatin1String("A")) &&
      (event->modifiers() & chord) == 0) {
    run_command(kCmdScan);
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// Stops in Tab order: visible tool bar buttons, the tab bar, the current tab's list, the find
// bar's three controls only on the status tab while shown, then the log; the tab bar and the list
// share the list part.
std::vector<std::pair<QWidget*, int>> MainWindow::focus_stops() const {
  enum Part { kToolBar, kList, kFindBar, kLog };
  std::vector<std::pair<QWidget*, int>> stops;
  for (QAction* action : tool_bar_->actions()) {
    if (action->isSeparator()) continue;
    QWidget* button = tool_bar_->widgetForAction(action);
    if (button != nullptr && button->isVisible()) stops.emplace_back(button, kToolBar);
  }
  stops.emplace_back(tabs_->tabBar(), kList);
  const int tab = tabs_->currentIndex();
  // Tab 1 is firmware and tab 2 settings, matching the addTab order in the constructor; any other
  // index gives the device list.
  ListView* list = tab == 1 ? firmware_view_ : tab == 2 ? settings_view_ : device_view_;
  stops.emplace_back(list, kList);
  if (tab == 0 && find_bar_->isVisible()) {
    stops.emplace_back(find_bar_->query_field(), kFindBar);
    stops.emplace_back(find_bar_->tick_only_shown_button(), kFindBar);
    stops.emplace_back(find_bar_->close_button(), kFindBar);
  }
  stops.emplace_back(log_view_, kLog);
  return stops;
}

// Tab and Shift+Tab: the next (previous) stop of focus_stops, from the
// widget that has the focus (or the window's first stop).
bool MainWindow::focusNextPrevChild(bool next) {
  const auto stops = focus_stops();
  if (stops.empty()) return QMainWindow::focusNextPrevChild(next);
  QWidget* focus = QApplication::focusWidget();
  int at = -1;
  // A focus widget that is not a stop leaves at at -1, so Tab goes to the first stop and Shift+Tab
  // to the last.
  for (size_t i = 0; i < stops.size(); ++i) {
    if (stops[i].first == focus) at = static_cast<int>(i);
  }
  const int count = static_cast<int>(stops.size());
  // Adding count - 1 steps back without a negative modulo: with 5 stops, Shift+Tab at stop 0 gives
  // (0 + 4) % 5 = 4, and Tab at stop 4 gives 0.
  const int to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
  stops[static_cast<size_t>(to)].first->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void MainWindow::focus_next_part(bool forward) {
  const auto stops = focus_stops();
  QWidget* focus = QApplication::focusWidget();
  int part = -1;
  for (const auto& [widget, widget_part] : stops) {
    if (widget == focus) part = widget_part;
  }
  // The parts in order, each entered at its first stop (a list part at the list).
  std::vector<std::pair<QWidget*, int>> entries;
  // Consecutive stops of one part collapse into one entry at its first stop, except that the list
  // part enters at the list rather than the tab bar; buttons A, B, tab bar, list and log give
  // entries A, list, log.
  for (const auto& stop : stops) {
    if (!entries.empty() && entries.back().second == stop.second) {
      if (stop.first->inherits("QTableView")) entries.back().first = stop.first;
      continue;
    }
    entries.push_back(stop);
  }
  if (entries.empty()) return;
  const int count = static_cast<int>(entries.size());
  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (entries[static_cast<size_t>(i)].second == part) at = i;
  }
  // From button B (tool bar part, entry 0) F6 goes to entry 1, the list; focus outside every part
  // goes to the first or last entry.
  const int to = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
  entries[static_cast<size_t>(to)].first->setFocus(Qt::OtherFocusReason);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting in both enter and move is needed for the drop to be offered; anything but a local
  // file is refused.
  if (!first_local_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!first_local_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = first_local_file(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // The runtime takes the dropped file, which can change the firmware table, so its model is
  // synced.
  runtime_->drop_file(path.toStdString());
  firmware_model_->sync();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Queued so the window is hidden only after the minimise has been processed, and only while a
  // tray icon can be shown.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && !shut_down_ && tray_->available()) {
    // Hidden once the minimise has been handled; without a tray the window
    // stays minimised in the task bar, where it can be brought back.
    QMetaObject::invokeMethod(this, [this] { hide_into_tray(); }, Qt::QueuedConnection);
  }
}

void MainWindow::hide_into_tray() {
  // Checked again because the window may have been restored or shut down before the queued call
  // ran.
  if (!isMinimized() || shut_down_) return;
  hide();
  tray_->show_icon();
}

void MainWindow::restore_from_tray() {
  tray_->hide_icon();
  // The minimised bit is cleared and the active bit set before showing, so the window returns in
  // its other states.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Once the show has been handled the window knows where it is.
  if (placement_unsaved_) QMetaObject::invokeMethod(this, [this] { save_placement_once_placed(); }, Qt::QueuedConnection);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // The window system may place a shown window a moment later.
  if (placement_unsaved_ && isVisible()) save_placement_once_placed();
}

void MainWindow::save_placement_once_placed() {
  // Only a visible, not minimised window before shutdown still waiting to be saved is written.
  if (!placement_unsaved_ || shut_down_ || !isVisible() || isMinimized()) return;
  const WindowPlacement placement = placement_of(geometry());
  save_placement(geometry());
  // The flag stays set when X or Y is below 1, so a later move event saves again; under Wayland
  // the size-only save is taken as final, so at 0, 0 it clears the flag.
  if (size_only_placement() || (placement.x >= 1 && placement.y >= 1)) placement_unsaved_ = false;  // the save took it
}

bool MainWindow::size_only_placement() const {
  // A platform_name callback from the options replaces Qt's platform name.
  const QString platform = options_.platform_name ? options_.platform_name() : QGuiApplication::platformName();
  return platform.startsWith(QLatin1String("wayland"));
}

void MainWindow::save_placement(const QRect& normal) {
  // Under Wayland a window's position reads as 0, 0 whatever it is: only
  // its size is written, the stored position stays.
  if (size_only_placement()) {
    save_window_size(options_.paths.ini_path, normal.width(), normal.height());
  } else {
    save_window_placement(options_.paths.ini_path, placement_of(normal));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Every way out comes here (File/Exit, the tray's "Exit", the close box,
  // Alt+F4): while phones download, the user is asked first.
  if (!may_exit()) {
    event->ignore();
    return;
  }
  shut_down();
  event->accept();
}

void MainWindow::shut_down() {
  // Runs once; the second call from the destructor or a repeated close does nothing.
  if (shut_down_) return;
  shut_down_ = true;
  timer_.stop();
  // Timer and workers stop before saving, so the tables stop changing while settings are written.
  runtime_->stop_workers();
  const std::string& ini = options_.paths.ini_path;
  save_column_widths(kLogListSection, ini, log_view_->current_columns());
  save_column_widths(kDeviceListSection, ini, device_view_->current_columns());
  // The order only once the user moved a column (this run or an earlier one).
  if (device_view_->user_moved_columns() || column_order_loaded_) {
    save_column_order(ini, kDeviceListSection, device_view_->column_order());
  }
  save_column_widths(kFirmwareListSection, ini, firmware_view_->current_columns());
  save_column_widths(kSettingsListSection, ini, settings_view_->current_columns());
  event_log().close_files();
  tray_->hide_icon();
  // The normal rectangle, also when the window is maximised, minimised or
  // hidden in the tray.
  QRect normal = normalGeometry();
  // When normalGeometry is empty the current geometry is saved instead.
  if (normal.isEmpty()) normal = geometry();
  save_placement(normal);
  // main connects finished to a queued exit(0), so the program ends after this close completes.
  emit finished();
}

}  // namespace durori
