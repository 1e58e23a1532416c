/*
 * Windows dialogs for the main window: the About box, shown modal or modeless from one dialog
 * procedure; a two-button close question; and the CSV save dialog. The modeless About box is told
 * apart by a flag in DWLP_USER, which its procedure reads before ending the dialog. Strings arrive
 * as UTF-8 and are widened for the W functions, and the chosen path is converted back.
 */
#include "win32/dialogs.h"

#include "engine/program_identity.h"
#include "platform/wide_text_win32.h"
#include "win32/resource_ids.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <vector>

namespace durori {
namespace {

INT_PTR CALLBACK about_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char version[128];
      std::snprintf(version, sizeof version, "%s Version %s", kProgramTitle, kVersionText);
      // The temporary wide string returned by to_wide lives until the end of the full expression,
      // so the pointer stays valid while WM_SETTEXT copies the text.
      SendDlgItemMessageW(dialog, IDC_ABOUT_VERSION, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(to_wide(version).c_str()));
      SendDlgItemMessageW(dialog, IDC_ABOUT_NOTICE, WM_SETTEXT, 0,
                          reinterpret_cast<LPARAM>(to_wide(kAboutNotice).c_str()));
      // TRUE lets the system give the default focus to the dialog's first control.
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        // A modeless box (tests) is destroyed by its owner.
        if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) EndDialog(dialog, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

// With no owner, the executable's own module supplies the dialog template.
HINSTANCE instance_of(HWND owner) {
  return owner != nullptr ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE))
                          : GetModuleHandleW(nullptr);
}

}  // namespace

void run_about_box(HWND owner) {
  DialogBoxParamW(instance_of(owner), MAKEINTRESOURCEW(IDD_ABOUT), owner, about_procedure, 0);
}

HWND create_about_box(HWND owner) {
  HWND box = CreateDialogParamW(instance_of(owner), MAKEINTRESOURCEW(IDD_ABOUT), owner, about_procedure, 0);
  // The flag is set only after creation returns, so it is already in place before any OK or Cancel
  // click reaches the procedure.
  if (box != nullptr) SetWindowLongPtrW(box, DWLP_USER, 1);
  return box;
}

bool ask_close_anyway(HWND owner, const std::string& title, const std::string& text, const std::string& close_anyway,
                      const std::string& cancel) {
  const std::wstring wide_title = to_wide(title);
  const std::wstring wide_text = to_wide(text);
  const std::wstring wide_close = to_wide(close_anyway);
  const std::wstring wide_cancel = to_wide(cancel);
  // The buttons point into the four wide strings above, which must stay alive until
  // TaskDialogIndirect returns.
  const TASKDIALOG_BUTTON buttons[] = {{IDOK, wide_close.c_str()}, {IDCANCEL, wide_cancel.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Dialog cancellation lets Esc and the close box answer IDCANCEL, so the user can dismiss the
  // question without choosing "Close anyway".
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = wide_title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = wide_text.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  // Cancel is the default, so pressing Enter does not close the window.
  config.nDefaultButton = IDCANCEL;
  int chosen = IDCANCEL;
  if (TaskDialogIndirect(&config, &chosen, nullptr, nullptr) != S_OK) {
    // Without the task dialog: the system's question box, its OK standing for "Close anyway".
    chosen = MessageBoxW(owner, wide_text.c_str(), wide_title.c_str(), MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  }
  return chosen == IDOK;
}

std::string choose_save_file(HWND owner, const std::string& suggested) {
  // 32768 wide characters is the largest path the W functions accept. The vector starts
  // zero-filled, so the copied suggestion is already terminated.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring start = to_wide(suggested);
  // A suggestion that would not leave room for the terminator is dropped, and the dialog starts
  // with no file name.
  if (start.size() < file.size()) std::copy(start.begin(), start.end(), file.begin());
  // Each filter is a description-pattern pair. The literal's implicit final null supplies the
  // double terminator that ends the list.
  static const wchar_t kFilter[] = L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = L"Export device list";
  dialog.lpstrDefExt = L"csv";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  // Cancel and dialog errors both give an empty string, so callers cannot tell them apart.
  if (!GetSaveFileNameW(&dialog)) return {};
  return to_utf8(file.data());
}

}  // namespace durori
