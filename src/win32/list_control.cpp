#include "win32/list_control.h"

#include "platform/wide_text_win32.h"
#include "win32/dpi.h"

#include <algorithm>

namespace durori {
namespace {

constexpr COLORREF kListBackground = RGB(196, 192, 184);
constexpr COLORREF kListText = RGB(0, 0, 64);
constexpr COLORREF kListTextBackground = RGB(212, 208, 200);
constexpr COLORREF kDisabledText = RGB(128, 128, 128);

int column_format(int format) {
  switch (format) {
    case kAlignRight: return LVCFMT_RIGHT;
    case kAlignCentre: return LVCFMT_CENTER;
    default: return LVCFMT_LEFT;
  }
}

// The text a one-line cell shows: line breaks at the end dropped (most log
// entries end in "\n"), other control characters as blanks.
void to_single_line(std::wstring& text) {
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  for (wchar_t& c : text) {
    if (c < 0x20) c = L' ';
  }
}

}  // namespace

ListControl::ListControl(HWND parent, int id, ListTable& table, ColumnTable columns, ColumnTable defaults,
                         Options options, int dpi, std::function<void()> wake)
    : columns_(std::move(columns)),
      defaults_(std::move(defaults)),
      options_(std::move(options)),
      dpi_(dpi),
      mirror_(table, options_.key_column, std::move(wake)) {
  hwnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
                          0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  DWORD extended = LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT |
                   LVS_EX_DOUBLEBUFFER;
  if (options_.checkable) extended |= LVS_EX_CHECKBOXES;
  ListView_SetExtendedListViewStyle(hwnd_, extended);
  // The check state is asked for with every row (the table holds it).
  if (options_.checkable) ListView_SetCallbackMask(hwnd_, LVIS_STATEIMAGEMASK);
  ListView_SetBkColor(hwnd_, kListBackground);
  ListView_SetTextColor(hwnd_, kListText);
  ListView_SetTextBkColor(hwnd_, kListTextBackground);
  const int count = column_count(columns_);
  painters_.resize(static_cast<size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    const ColumnDef& def = columns_[static_cast<size_t>(i)];
    std::wstring title = to_wide(def.title);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = column_format(def.format);
    column.cx = scale_to_dpi(std::max(0, def.width), dpi_);
    column.pszText = title.data();
    column.iSubItem = i;
    ListView_InsertColumn(hwnd_, i, &column);
  }
}

ListControl::~ListControl() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void ListControl::set_cell_painter(int column, CellPainter painter) {
  if (column >= 0 && column < static_cast<int>(painters_.size())) painters_[static_cast<size_t>(column)] = std::move(painter);
}

void ListControl::sync() {
  const ListMirror::Changes changes = mirror_.sync();
  if (!changes.any) return;
  if (changes.count_changed) {
    ListView_SetItemCountEx(hwnd_, mirror_.row_count(), LVSICF_NOSCROLL | (changes.moved ? 0 : LVSICF_NOINVALIDATEALL));
  }
  if (changes.moved) {
    InvalidateRect(hwnd_, nullptr, FALSE);
  } else if (changes.first_row >= 0) {
    ListView_RedrawItems(hwnd_, changes.first_row, std::min(changes.last_row, mirror_.row_count() - 1));
  }
  if (options_.follow_newest && changes.count_changed && mirror_.row_count() > 0) {
    ListView_EnsureVisible(hwnd_, mirror_.row_count() - 1, FALSE);
  }
}

const std::wstring& ListControl::wide_cell(int row, int column) {
  text_ = to_wide(mirror_.cell(row, column));
  to_single_line(text_);
  return text_;
}

bool ListControl::notify(NMHDR* header, LRESULT* result) {
  *result = 0;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
      if (item.mask & LVIF_TEXT) {
        const std::wstring& text = wide_cell(item.iItem, item.iSubItem);
        if (item.pszText != nullptr && item.cchTextMax > 0) {
          const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
          std::copy_n(text.c_str(), n, item.pszText);
          item.pszText[n] = L'\0';
        }
      }
      if ((item.mask & LVIF_STATE) && options_.checkable) {
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(mirror_.checked(item.iItem) ? 2 : 1);
        item.stateMask |= LVIS_STATEIMAGEMASK;
      }
      return true;
    }
    case NM_CLICK:
    case NM_DBLCLK: {
      if (!options_.checkable) return false;
      const auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
      LVHITTESTINFO hit{};
      hit.pt = activate->ptAction;
      ListView_SubItemHitTest(hwnd_, &hit);
      if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0) toggle_check(hit.iItem);
      return false;
    }
    case LVN_KEYDOWN: {
      const auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
      if (key->wVKey == VK_SPACE && options_.checkable) {
        toggle_selected();
        *result = 1;
        return true;
      }
      return false;
    }
    case NM_CUSTOMDRAW: return custom_draw(reinterpret_cast<NMLVCUSTOMDRAW*>(header), result);
    default: return false;
  }
}

bool ListControl::custom_draw(NMLVCUSTOMDRAW* draw, LRESULT* result) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; return true;
    case CDDS_ITEMPREPAINT: {
      const int row = static_cast<int>(draw->nmcd.dwItemSpec);
      if (options_.checkable && !row_enabled(row)) draw->clrText = kDisabledText;
      *result = CDRF_NOTIFYSUBITEMDRAW;
      return true;
    }
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int row = static_cast<int>(draw->nmcd.dwItemSpec);
      const int column = draw->iSubItem;
      *result = CDRF_DODEFAULT;
      if (column <= 0 || column >= static_cast<int>(painters_.size()) || !painters_[static_cast<size_t>(column)]) {
        return true;
      }
      RECT cell{};
      cell.top = column;
      cell.left = LVIR_BOUNDS;
      if (!SendMessageW(hwnd_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) return true;
      if (painters_[static_cast<size_t>(column)](draw->nmcd.hdc, cell, row, column)) *result = CDRF_SKIPDEFAULT;
      return true;
    }
    default: return false;
  }
}

void ListControl::toggle_check(int row) {
  if (row < 0 || row >= mirror_.row_count() || !row_enabled(row)) return;
  mirror_.set_check(row, !mirror_.checked(row));
  ListView_RedrawItems(hwnd_, row, row);
}

void ListControl::toggle_selected() {
  const std::vector<int> rows = selected_rows();
  if (rows.empty()) {
    toggle_check(focused_row());
    return;
  }
  // All rows take the new state of the first, as the list's own check boxes do.
  const bool checked = !mirror_.checked(rows.front());
  for (int row : rows) {
    if (row_enabled(row)) mirror_.set_check(row, checked);
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
}

int ListControl::focused_row() const { return ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED); }

std::vector<int> ListControl::selected_rows() const {
  std::vector<int> rows;
  for (int row = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(hwnd_, row, LVNI_SELECTED)) {
    rows.push_back(row);
  }
  return rows;
}

void ListControl::select_row(int row) {
  ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (row >= 0) ListView_SetItemState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int ListControl::column_width(int column) const { return ListView_GetColumnWidth(hwnd_, column); }

ColumnTable ListControl::current_columns() const {
  ColumnTable columns = columns_;
  const int count = column_count(columns);
  for (int i = 0; i < count; ++i) columns[static_cast<size_t>(i)].width = scale_to_96(column_width(i), dpi_);
  return columns;
}

HMENU ListControl::make_column_menu() const {
  HMENU menu = CreatePopupMenu();
  const int count = column_count(columns_);
  for (int i = 1; i < count; ++i) {
    const std::wstring title = to_wide(columns_[static_cast<size_t>(i)].title);
    AppendMenuW(menu, MF_STRING | (column_width(i) > 0 ? MF_CHECKED : MF_UNCHECKED),
                static_cast<UINT_PTR>(kColumnMenuBase + i), title.c_str());
  }
  return menu;
}

void ListControl::show_column(int column, bool shown) {
  if (column < 0 || column >= column_count(columns_)) return;
  int width = 0;
  if (shown) {
    const ColumnTable& source = defaults_.empty() ? columns_ : defaults_;
    if (column < static_cast<int>(source.size())) width = source[static_cast<size_t>(column)].width;
    if (width <= 0) width = 60;
    width = scale_to_dpi(width, dpi_);
  }
  ListView_SetColumnWidth(hwnd_, column, width);
}

void ListControl::set_dpi(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  const ColumnTable columns = current_columns();
  dpi_ = dpi;
  for (int i = 0; i < column_count(columns); ++i) {
    ListView_SetColumnWidth(hwnd_, i, scale_to_dpi(columns[static_cast<size_t>(i)].width, dpi_));
  }
}

}  // namespace durori
