/*
 * Drives a virtual (owner-data) Win32 list view over a ListMirror of a ListTable, with sync
 * pulling the table's changes in and redrawing only what they touch. An optional row filter maps
 * shown rows to mirror rows through view_rows_, which is kept ascending. notify answers the list's
 * display-info, click, key and custom-draw notifications, with check state held in the mirror, not
 * in the control. A tooltip is created while the mouse is over the list and shows header tips and
 * cells too wide for their column. Column widths are kept in 96-DPI units and scaled by dpi_
 * whenever they meet the control.
 */
#include "win32/list_control.h"

#include "engine/view_tips.h"
#include "platform/wide_text_win32.h"
#include "win32/dpi.h"

#include <algorithm>
#include <memory>

namespace durori {
namespace {

constexpr COLORREF kListBackground = RGB(196, 192, 184);
constexpr COLORREF kListText = RGB(0, 0, 64);
constexpr COLORREF kListTextBackground = RGB(212, 208, 200);
// Text colour for rows that row_enabled rejects in a checkable list, set during custom draw.
constexpr COLORREF kDisabledText = RGB(128, 128, 128);

int column_format(int format) {
  switch (format) {
    case kAlignRight: return LVCFMT_RIGHT;
    case kAlignCentre: return LVCFMT_CENTER;
    // Any format other than right or centre, including unknown values, is drawn left-aligned.
    default: return LVCFMT_LEFT;
  }
}

// The text a one-line cell shows: line breaks at the end dropped (most log
// entries end in "\n"), other control characters as blanks.
void to_single_line(std::wstring& text) {
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  // Embedded tabs or line breaks would break the one-line cell, so each becomes one blank. Text
  // length is kept, for example "a\tb" shows as "a b".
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
  // With LVS_OWNERDATA, the control stores no rows. Its row count is set with
  // ListView_SetItemCountEx, and every text comes from LVN_GETDISPINFOW.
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
  // One painter slot per titled column. set_cell_painter and custom_draw both check indices
  // against this size.
  painters_.resize(static_cast<size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    const ColumnDef& def = columns_[static_cast<size_t>(i)];
    std::wstring title = to_wide(def.title);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = column_format(def.format);
    // Table widths are in 96-DPI units. For example, 88 at 144 DPI becomes 132 pixels, and a
    // negative width is drawn as 0, a hidden column.
    column.cx = scale_to_dpi(std::max(0, def.width), dpi_);
    column.pszText = title.data();
    column.iSubItem = i;
    ListView_InsertColumn(hwnd_, i, &column);
  }
}

ListControl::~ListControl() {
  // The tooltip is a popup owned by the root window, not a child of the list, so it is destroyed
  // here explicitly.
  drop_tooltip();
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

// The tooltip lives only while the mouse is over the list or its header:
// a hidden tooltip window costs the window's repaints dearly under Wine
// while phones flood the list, and nobody reads tips then. The message loop
// hands the mouse's messages over (relay_mouse), so neither the list nor the
// header is subclassed; the text is set as the mouse moves, not asked for.
void ListControl::create_tooltip() {
  HWND header = ListView_GetHeader(hwnd_);
  // Owning the popup by the root window keeps the tip above the main window rather than clipped to
  // the list.
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, GetAncestor(hwnd_, GA_ROOT), nullptr,
                             reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE)), nullptr);
  if (tooltip_ == nullptr) return;
  // Long texts wrap at 420 units, for example 630 pixels at 144 DPI.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale_to_dpi(420, dpi_));
  // The reset key makes the next track_tip call set the text even if the mouse is over the cell it
  // left.
  tip_key_ = -1;
  tip_text_.clear();
  // One tool over the header and one over the rows; the text follows the mouse (track_tip).
  for (HWND over : {header, hwnd_}) {
    if (over == nullptr) continue;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = over;
    tool.uId = 1;
    // The rectangle spans the whole window, so one tool per window is enough. The text, not the
    // tool, changes as the mouse moves.
    tool.rect = RECT{0, 0, 32767, 32767};
    tool.lpszText = tip_text_.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void ListControl::drop_tooltip() {
  if (tooltip_ != nullptr && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  tip_key_ = -1;
  tip_text_.clear();
}

bool ListControl::relay_mouse(const MSG& message) {
  HWND header = ListView_GetHeader(hwnd_);
  // Messages of any other window return false and are left to normal dispatch.
  if (message.hwnd != hwnd_ && (header == nullptr || message.hwnd != header)) return false;
  if (message.message == WM_MOUSELEAVE) {
    // Leaving the list for its header (or back) comes with a move over the other.
    drop_tooltip();
    return true;
  }
  if (message.message < WM_MOUSEFIRST || message.message > WM_MOUSELAST) return false;
  if (message.message == WM_MOUSEMOVE) {
    if (tooltip_ == nullptr) create_tooltip();
    TRACKMOUSEEVENT leave{};
    leave.cbSize = sizeof leave;
    leave.dwFlags = TME_LEAVE;
    leave.hwndTrack = message.hwnd;
    // TME_LEAVE fires only once per request, so it is asked for again on every move to be told
    // when the mouse leaves this window.
    TrackMouseEvent(&leave);
  }
  // If the tooltip could not be created, the message still counts as handled, and no tip is
  // tracked.
  if (tooltip_ == nullptr) return true;
  MSG relayed = message;
  SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  if (message.message == WM_MOUSEMOVE) {
    // The coordinates are cast through short so that negative positions, which occur during mouse
    // capture, keep their sign.
    track_tip(message.hwnd, POINT{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))});
  }
  return true;
}

// Keys tell apart what the mouse is over. A header column uses its index. A cell uses 1000000 +
// row * 256 + column, so row 3, column 5 gives 1000773. The key is -1 over nothing. While the key
// is unchanged, the tip text stays and is not reset on every move.
void ListControl::track_tip(HWND over, POINT at) {
  long long key = -1;
  std::string text;
  if (over == hwnd_) {
    LVHITTESTINFO hit{};
    hit.pt = at;
    ListView_SubItemHitTest(hwnd_, &hit);
    // The hit row is a shown row, and mirror_row maps it through the filter. It gives -1 below the
    // last row.
    const int row = mirror_row(hit.iItem);
    if (row >= 0 && hit.iSubItem >= 0) {
      key = 1000000LL + static_cast<long long>(row) * 256 + hit.iSubItem;
      text = cell_tip(row, hit.iSubItem);
    }
  } else {
    HDHITTESTINFO hit{};
    hit.pt = at;
    const int column = static_cast<int>(SendMessageW(over, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (column >= 0) {
      key = column;
      text = header_tip(column);
    }
  }
  // Moving from nothing to nothing, or within one cell, changes nothing.
  if (key == tip_key_) return;
  tip_key_ = key;
  std::wstring wide = to_wide(text);
  for (wchar_t& c : wide) {
    if (c < 0x20) c = L' ';  // plain text: phone text is untrusted
  }
  tip_text_ = std::move(wide);
  if (tooltip_ == nullptr) return;
  // Hiding the current tip here means the next hover pause shows the new text, not the old one.
  SendMessageW(tooltip_, TTM_POP, 0, 0);  // the next pause shows the new text
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = over;
  tool.uId = 1;
  tool.lpszText = tip_text_.data();
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void ListControl::set_header_tips(std::vector<std::string> tips) { header_tips_ = std::move(tips); }

std::string ListControl::header_tip(int column) const {
  return column >= 0 && column < static_cast<int>(header_tips_.size()) ? header_tips_[static_cast<size_t>(column)]
                                                                       : std::string();
}

std::string ListControl::cell_tip(int row, int column) {
  // Indices outside the mirror's rows or the titled columns give no tip.
  if (row < 0 || row >= mirror_.row_count() || column < 0 || column >= column_count(columns_)) return {};
  const std::wstring& text = wide_cell(row, column);
  if (text.empty()) return {};
  // The tip appears only when the text plus 12 units of padding is wider than the column. At 96
  // DPI, text 150 pixels wide needs 162, so a 160-pixel column shows a tip.
  const int needed = ListView_GetStringWidth(hwnd_, text.c_str()) + scale_to_dpi(12, dpi_);
  if (needed <= column_width(column)) return {};
  return to_utf8(text);
}

void ListControl::set_cell_painter(int column, CellPainter painter) {
  // Columns outside the painters' range are ignored.
  if (column >= 0 && column < static_cast<int>(painters_.size())) painters_[static_cast<size_t>(column)] = std::move(painter);
}

// Returns the mirror's Changes to the caller after updating the control. Shown-row indices are
// changed only through ListView_SetItemCountEx, and repaints are limited to the changed rows when
// nothing moved.
ListMirror::Changes ListControl::sync() {
  const ListMirror::Changes changes = mirror_.sync();
  if (!changes.any) return changes;
  if (filter_) {
    // Repaint everything only when the rows shown changed; otherwise the changed rows shown.
    const std::vector<int> before = view_rows_;
    compute_view_rows();
    // A move or a different set of shown rows can shift every shown index, so the whole list is
    // repainted.
    if (changes.moved || view_rows_ != before) {
      if (view_rows_.size() != before.size()) {
        // The count is reset only when it differed, and NOINVALIDATEALL avoids a second full
        // repaint on top of InvalidateRect.
        ListView_SetItemCountEx(hwnd_, static_cast<int>(view_rows_.size()), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
      }
      InvalidateRect(hwnd_, nullptr, FALSE);
    } else if (changes.first_row >= 0) {
      // view_rows_ is ascending, so the changed mirror range maps to one shown range. For example,
      // with view_rows_ {2, 5, 9} and changes 4..9, shown rows 1..2 are redrawn.
      const auto first = std::lower_bound(view_rows_.begin(), view_rows_.end(), changes.first_row);
      const auto last = std::upper_bound(view_rows_.begin(), view_rows_.end(), changes.last_row);
      if (first < last) {
        ListView_RedrawItems(hwnd_, static_cast<int>(first - view_rows_.begin()),
                             static_cast<int>(last - view_rows_.begin()) - 1);
      }
    }
  } else if (changes.count_changed) {
    // Without a move, only the rows that were added or removed need painting, so the full
    // invalidation is suppressed.
    ListView_SetItemCountEx(hwnd_, mirror_.row_count(), LVSICF_NOSCROLL | (changes.moved ? 0 : LVSICF_NOINVALIDATEALL));
  }
  if (changes.moved) {
    InvalidateRect(hwnd_, nullptr, FALSE);
  } else if (changes.first_row >= 0 && !filter_) {
    // last_row is clamped to the last existing row, because it can name a row removed by the same
    // sync.
    ListView_RedrawItems(hwnd_, changes.first_row, std::min(changes.last_row, mirror_.row_count() - 1));
  }
  // Scrolls to the newest shown row only when the count changed, so edits to existing rows do not
  // pull the view down.
  if (options_.follow_newest && changes.count_changed && shown_row_count() > 0) {
    ListView_EnsureVisible(hwnd_, shown_row_count() - 1, FALSE);
  }
  return changes;
}

void ListControl::set_filter(RowFilter filter) {
  // Shown indices change meaning with the filter, so selection and focus are cleared rather than
  // left on unrelated rows.
  ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  filter_ = std::move(filter);
  if (filter_) {
    apply_filter();
  } else {
    view_rows_.clear();
    ListView_SetItemCountEx(hwnd_, mirror_.row_count(), LVSICF_NOSCROLL);
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  // Forces the next mouse move to refresh the tip, since the row under the mouse may now be
  // another one.
  tip_key_ = -1;
}

void ListControl::refilter() {
  if (filter_) apply_filter();
}

void ListControl::apply_filter() {
  compute_view_rows();
  ListView_SetItemCountEx(hwnd_, static_cast<int>(view_rows_.size()), LVSICF_NOSCROLL);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void ListControl::compute_view_rows() {
  const int count = column_count(columns_);
  // std::vector<bool> has no contiguous storage: the filter gets a plain array.
  std::unique_ptr<bool[]> shown(new bool[static_cast<size_t>(std::max(1, count))]);
  // A column counts as shown when its current width in the control is above 0, so hidden columns
  // do not take part in filtering.
  for (int c = 0; c < count; ++c) shown[static_cast<size_t>(c)] = column_width(c) > 0;
  view_rows_.clear();
  // Rows are pushed in increasing order. This keeps view_rows_ ascending, which the binary
  // searches in sync and view_row rely on.
  for (int row = 0; row < mirror_.row_count(); ++row) {
    if (filter_(mirror_.cells(row), std::span<const bool>(shown.get(), static_cast<size_t>(count)))) {
      view_rows_.push_back(row);
    }
  }
}

int ListControl::shown_row_count() const { return filter_ ? static_cast<int>(view_rows_.size()) : mirror_.row_count(); }

int ListControl::mirror_row(int view_row) const {
  if (view_row < 0) return -1;
  // Without a filter, shown and mirror rows are the same. Indices past the end give -1.
  if (!filter_) return view_row < mirror_.row_count() ? view_row : -1;
  return view_row < static_cast<int>(view_rows_.size()) ? view_rows_[static_cast<size_t>(view_row)] : -1;
}

int ListControl::view_row(int mirror_row) const {
  if (mirror_row < 0 || mirror_row >= mirror_.row_count()) return -1;
  if (!filter_) return mirror_row;
  const auto found = std::lower_bound(view_rows_.begin(), view_rows_.end(), mirror_row);
  // Gives -1 for a mirror row the filter hides.
  return found != view_rows_.end() && *found == mirror_row ? static_cast<int>(found - view_rows_.begin()) : -1;
}

const std::wstring& ListControl::wide_cell(int row, int column) {
  // Returns a reference to the member text_, which the next call overwrites, so callers must use
  // or copy the text first.
  text_ = to_wide(mirror_.cell(row, column));
  to_single_line(text_);
  return text_;
}

bool ListControl::notify(NMHDR* header, LRESULT* result) {
  *result = 0;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
      const int row = mirror_row(item.iItem);
      if (item.mask & LVIF_TEXT) {
        const std::wstring& text = wide_cell(row, item.iSubItem);
        if (item.pszText != nullptr && item.cchTextMax > 0) {
          // The text is cut to the control's buffer, cchTextMax - 1 characters plus a terminator.
          // A buffer of 10 shows the first 9 characters.
          const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
          std::copy_n(text.c_str(), n, item.pszText);
          item.pszText[n] = L'\0';
        }
      }
      if ((item.mask & LVIF_STATE) && options_.checkable) {
        // State image 2 is the ticked box and 1 the empty one. The state is read from the mirror
        // on every request because of the callback mask.
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(mirror_.checked(row) ? 2 : 1);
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
      // Only a click on the check box itself toggles the row. Returning false lets the list still
      // select the row.
      if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0) toggle_check(mirror_row(hit.iItem));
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
    // Asks for a notification per row, which in turn asks for one per cell.
    case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; return true;
    case CDDS_ITEMPREPAINT: {
      const int row = mirror_row(static_cast<int>(draw->nmcd.dwItemSpec));
      if (options_.checkable && !row_enabled(row)) draw->clrText = kDisabledText;
      *result = CDRF_NOTIFYSUBITEMDRAW;
      return true;
    }
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int shown_row = static_cast<int>(draw->nmcd.dwItemSpec);
      const int row = mirror_row(shown_row);
      const int column = draw->iSubItem;
      *result = CDRF_DODEFAULT;
      // Column 0 and columns without a painter are drawn by the list.
      if (column <= 0 || column >= static_cast<int>(painters_.size()) || !painters_[static_cast<size_t>(column)]) {
        return true;
      }
      RECT cell{};
      // LVM_GETSUBITEMRECT reads the column from top and the kind of rectangle from left before it
      // fills in the rectangle.
      cell.top = column;
      cell.left = LVIR_BOUNDS;
      if (row < 0 || !SendMessageW(hwnd_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(shown_row), reinterpret_cast<LPARAM>(&cell))) {
        return true;
      }
      // A painter returns true when it drew the cell itself. Otherwise the list draws the text
      // over whatever the painter drew.
      if (painters_[static_cast<size_t>(column)](draw->nmcd.hdc, cell, row, column)) *result = CDRF_SKIPDEFAULT;
      return true;
    }
    default: return false;
  }
}

void ListControl::toggle_check(int row) {
  // Disabled and out-of-range rows keep their state.
  if (row < 0 || row >= mirror_.row_count() || !row_enabled(row)) return;
  mirror_.set_check(row, !mirror_.checked(row));
  const int shown = view_row(row);
  // A row hidden by the filter is toggled in the mirror but not redrawn.
  if (shown >= 0) ListView_RedrawItems(hwnd_, shown, shown);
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

// Returns a mirror row, or -1 when no row has the focus.
int ListControl::focused_row() const { return mirror_row(ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED)); }

std::vector<int> ListControl::selected_rows() const {
  std::vector<int> rows;
  for (int row = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(hwnd_, row, LVNI_SELECTED)) {
    const int mirrored = mirror_row(row);
    // Shown rows beyond the mirror are skipped, so the result holds only valid mirror rows.
    if (mirrored >= 0) rows.push_back(mirrored);
  }
  return rows;
}

void ListControl::select_row(int row) {
  // Everything is cleared first, so a row hidden by the filter leaves nothing selected.
  ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  const int shown = view_row(row);
  if (shown >= 0) ListView_SetItemState(hwnd_, shown, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Device pixels at the current DPI, as the control holds them.
int ListControl::column_width(int column) const { return ListView_GetColumnWidth(hwnd_, column); }

ColumnTable ListControl::current_columns() const {
  ColumnTable columns = columns_;
  const int count = column_count(columns);
  // Widths go back to 96-DPI units, so 132 pixels at 144 DPI is stored as 88.
  for (int i = 0; i < count; ++i) columns[static_cast<size_t>(i)].width = scale_to_96(column_width(i), dpi_);
  return columns;
}

HMENU ListControl::make_column_menu() const {
  HMENU menu = CreatePopupMenu();
  const int count = column_count(columns_);
  // Column 0 gets no entry, so the menu can never hide it. Each item's command is kColumnMenuBase
  // plus its column index, and the item is checked when the column has a width.
  for (int i = 1; i < count; ++i) {
    const std::wstring title = to_wide(columns_[static_cast<size_t>(i)].title);
    AppendMenuW(menu, MF_STRING | (column_width(i) > 0 ? MF_CHECKED : MF_UNCHECKED),
                static_cast<UINT_PTR>(kColumnMenuBase + i), title.c_str());
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(kResetColumnsItem), to_wide(kResetColumnsText).c_str());
  // The menu is not kept here, so its handle passes to the caller.
  return menu;
}

std::vector<int> ListControl::column_order() const {
  std::vector<int> order(static_cast<size_t>(std::max(0, column_count(columns_))));
  // Each entry gives the column index shown at that display position.
  if (!order.empty()) ListView_GetColumnOrderArray(hwnd_, static_cast<int>(order.size()), order.data());
  return order;
}

void ListControl::set_column_order(const std::vector<int>& order) {
  // An order that does not name every titled column is ignored.
  if (static_cast<int>(order.size()) != column_count(columns_)) return;
  // A copy is taken because the macro takes a non-const pointer.
  std::vector<int> copy = order;
  ListView_SetColumnOrderArray(hwnd_, static_cast<int>(copy.size()), copy.data());
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// Restores the table's display order first, then the given widths. Columns beyond widths.size()
// keep their current width.
void ListControl::reset_columns(const ColumnTable& widths) {
  const int count = column_count(columns_);
  std::vector<int> order(static_cast<size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  set_column_order(order);
  for (int i = 0; i < count && i < static_cast<int>(widths.size()); ++i) {
    ListView_SetColumnWidth(hwnd_, i, scale_to_dpi(std::max(0, widths[static_cast<size_t>(i)].width), dpi_));
  }
  // Widths decide which columns the filter sees, so the shown rows are recomputed.
  refilter();
}

void ListControl::set_sort_arrow(int column, bool descending) {
  HWND header = ListView_GetHeader(hwnd_);
  if (header == nullptr) return;
  arrow_column_ = column;
  const int count = Header_GetItemCount(header);
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, i, &item);
    int format = item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN);
    // Passing a column that is not in the header, such as -1, clears every arrow.
    if (i == column) format |= descending ? HDF_SORTDOWN : HDF_SORTUP;
    // Items whose format is unchanged are not rewritten, which avoids needless header repaints.
    if (format == item.fmt) continue;
    item.fmt = format;
    Header_SetItem(header, i, &item);
  }
}

void ListControl::show_column(int column, bool shown) {
  if (column < 0 || column >= column_count(columns_)) return;
  int width = 0;
  if (shown) {
    // A shown column takes its default width, from defaults_ or from columns_ when there are none.
    // A default of 0, such as a zeroed debug column, falls back to 60 units.
    const ColumnTable& source = defaults_.empty() ? columns_ : defaults_;
    if (column < static_cast<int>(source.size())) width = source[static_cast<size_t>(column)].width;
    if (width <= 0) width = 60;
    width = scale_to_dpi(width, dpi_);
  }
  ListView_SetColumnWidth(hwnd_, column, width);
  refilter();  // the filter looks only at shown columns
}

void ListControl::set_dpi(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  // Widths are read in 96-DPI units before dpi_ changes. A column of 132 pixels at 144 DPI becomes
  // 88 units, then 176 pixels at 192 DPI.
  const ColumnTable columns = current_columns();
  dpi_ = dpi;
  for (int i = 0; i < column_count(columns); ++i) {
    ListView_SetColumnWidth(hwnd_, i, scale_to_dpi(columns[static_cast<size_t>(i)].width, dpi_));
  }
}

}  // namespace durori
