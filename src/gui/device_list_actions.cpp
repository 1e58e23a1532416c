/*
 * Connects the device list's core texts to Qt. The outcome mark is looked up by a row's MAC and
 * notify cells. The export picks a path, writes the CSV and remembers the folder only on success.
 * The copy text is built from the selected rows that are visible, in row order. The path chooser
 * and modal runner are passed in so callers can replace the dialogs.
 */
#include "gui/device_list_actions.h"

#include "engine/device_export.h"
#include "gui/list_table_model.h"
#include "log/event_log.h"
#include "protocol/device_columns.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTableView>

#include <algorithm>

namespace durori {

OutcomeMark device_outcome_mark(const UpdateOutcomes& outcomes, const ListTableModel& model, int row) {
  return outcome_mark(outcomes, model.cell(row, kColMac), model.cell(row, kColNotify));
}

bool export_device_list_to_file(QWidget* parent, const std::string& ini_path, const DeviceTable& devices,
                                const UpdateOutcomes& outcomes,
                                const std::function<QString(const QString& suggested)>& choose,
                                const std::function<void(QDialog&)>& run_modal) {
  QString folder = QString::fromStdString(read_export_folder(ini_path));
  // A remembered folder that is empty or no longer a directory falls back to the home folder.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QString suggested = QDir(folder).filePath(QString::fromStdString(default_export_name()));
  const QString path = choose ? choose(suggested)
                              : QFileDialog::getSaveFileName(parent, QStringLiteral("Export device list"), suggested,
                                                             QStringLiteral("CSV files (*.csv);;All files (*)"));
  // An empty path stops here: nothing is written and the folder is not remembered.
  if (path.isEmpty()) return false;
  if (!export_device_list(devices, outcomes, path.toStdString())) {
    log_event("export: cannot write %s\n", path.toStdString().c_str());
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kExportDialogTitle),
                    QString::fromStdString(export_failure_text(QDir::toNativeSeparators(path).toStdString())),
                    QMessageBox::Ok, parent);
    // Plain text, so a path with markup characters shows as it stands.
    box.setTextFormat(Qt::PlainText);
    if (run_modal) {
      run_modal(box);
    } else {
      box.exec();
    }
    return false;
  }
  remember_export_folder(ini_path, QFileInfo(path).absolutePath().toStdString());
  return true;
}

QString selected_devices_text(const QTableView& view, const ListTableModel& model, const UpdateOutcomes& outcomes) {
  QModelIndexList selected = view.selectionModel()->selectedRows();
  // selectedRows has no guaranteed order; sorting makes the copied text follow the list order.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<ListRowSnapshot> rows;
  for (const QModelIndex& index : selected) {
    if (view.isRowHidden(index.row())) continue;  // hidden by the find bar: not seen selected
    ListRowSnapshot row;
    row.checked = model.checked(index.row());
    for (int column = 0; column < model.columnCount(); ++column) row.cells.push_back(model.cell(index.row(), column));
    rows.push_back(std::move(row));
  }
  // With no visible row selected, an empty string is returned instead of a header alone.
  if (rows.empty()) return {};
  return QString::fromStdString(tab_separated_text(device_list_text(rows, outcomes)));
}

}  // namespace durori
