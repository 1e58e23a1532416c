// What the window does with the device list as a whole: the mark its
// "notify" cells get from the update outcomes, the export of the list to a
// CSV file (File menu "Export device list..."), and the text Ctrl+C puts on
// the clipboard for the selected rows. The texts come from the core
// (engine/device_export.h); this module adds the file dialog, the selection
// and the clipboard. GUI thread only.
#pragma once

#include "engine/update_outcomes.h"
#include "gui/progress_delegate.h"
#include "protocol/device_table.h"

#include <QString>

#include <functional>
#include <string>

class QDialog;
class QTableView;
class QWidget;

namespace durori {

class ListTableModel;

// The mark for a row of the device model: the phone's outcome when its
// "notify" cell shows it, otherwise none.
OutcomeMark device_outcome_mark(const UpdateOutcomes& outcomes, const ListTableModel& model, int row);

// Asks where to write (through `choose`, given a suggested path in the last
// export folder; empty asks with the file dialog) and writes the device
// list as CSV. A file that cannot be written is logged and said in a
// message box (run through run_modal; empty runs it with exec). True when
// written; the folder is then kept as [Export] Folder.
bool export_device_list_to_file(QWidget* parent, const std::string& ini_path, const DeviceTable& devices,
                                const UpdateOutcomes& outcomes,
                                const std::function<QString(const QString& suggested)>& choose,
                                const std::function<void(QDialog&)>& run_modal);

// The view's selected rows that it shows (not hidden by the find bar), with
// the header, as tab-separated text; empty when no such row is selected.
QString selected_devices_text(const QTableView& view, const ListTableModel& model, const UpdateOutcomes& outcomes);

}  // namespace durori
