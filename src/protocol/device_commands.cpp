#include "protocol/device_commands.h"

#include "base/ipv4.h"
#include "log/debug_trace.h"
#include "protocol/message.h"

#include <cstdio>

namespace durori {
namespace {

// Orders are short: every cell they copy is read with at most 63 characters.
constexpr size_t kOrderBufferSize = 512;

// The row the focused MAC names now, or -1.
int focused_row(const ListRows& rows, const FocusedDevice& focused) {
  return focused ? find_device_row(rows, *focused) : -1;
}

std::string host_text(const ListRows& rows, int row, int right_click_column) {
  char cell[kCellBufferSize];
  rows.get_cell(row, right_click_column == kColHost ? kColHost : kColIpAddr, cell);
  return cell;
}

}  // namespace

std::string web_page_address(const ListRows& rows, int row, int right_click_column) {
  char cell[kCellBufferSize];
  rows.get_cell(row, kColWebPort, cell);
  int port = parse_decimal(cell);
  if (port < 1 || port > 65535) port = 80;
  std::string address = host_text(rows, row, right_click_column);
  if (port != 80) address += ":" + std::to_string(port);
  return address;
}

int send_broadcast_order(DeviceCommandContext& context, const char* name, const FocusedDevice& focused) {
  Ipv4Endpoint target{broadcast_address(), kDevicePort};
  char text[kOrderBufferSize];
  char mac[kCellBufferSize] = "";
  MessageWriter writer(text, sizeof text);
  bool found = context.devices.list().locked([&](const ListRows& rows) {
    int row = focused_row(rows, focused);
    if (row < 0) return false;
    rows.get_cell(row, kColMac, mac);
    writer.text(kTagOrder);
    writer.bracket(name);
    writer.seq(advance_command_sequence(context.endpoint));
    writer.mac(mac);
    return true;
  });
  if (!found) return 0;
  debug_trace("bc_send_order %s \n", name);  // outside the table's lock
  // Once, on the phone's card, from the card's address in its subnet.
  send_order_to_phone(context.endpoint, text, writer.length(), target, mac);
  return 1;
}

// Builds the update order for `row` (under the table's lock) up to its
// "gzf=" field: writes the new seq into "tseq", copies the "gzfile" cell to
// gzfile, returns the text's length and sets *target.
static size_t build_update_order(DeviceCommandContext& context, ListRows& rows, int row,
                                 char (&text)[kOrderBufferSize], char (&gzfile)[kCellBufferSize],
                                 Ipv4Endpoint* target, std::string* target_mac) {
  if (row < 0 || row >= rows.row_count()) return 0;
  char ip[kCellBufferSize];
  char mac[kCellBufferSize];
  rows.get_cell(row, kColIpAddr, ip);
  *target = Ipv4Endpoint{inet_addr_win(ip), kDevicePort};
  MessageWriter writer(text, sizeof text);
  writer.text(kTagOrder);
  writer.bracket("UPDATE");
  char seq[16];
  std::snprintf(seq, sizeof seq, "%d", advance_command_sequence(context.endpoint));
  rows.set_cell(row, kColTseq, seq);
  writer.seq_text(seq);
  rows.get_cell(row, kColMac, mac);
  rows.get_cell(row, kColGzFile, gzfile);
  *target_mac = mac;
  writer.mac(mac);
  writer.gzf(gzfile);
  return writer.length();
}

// Builds the update order for the row that pick(rows) names under the
// table's lock; the trace, the file's size and the send come after it.
template <class PickRow>
void send_update_order(DeviceCommandContext& context, PickRow pick) {
  char text[kOrderBufferSize];
  char gzfile[kCellBufferSize] = "";
  Ipv4Endpoint target;
  std::string mac;
  std::optional<UpdateOrderNote> note;
  size_t length = context.devices.list().locked([&](ListRows& rows) {
    const int row = pick(rows);
    const size_t n = build_update_order(context, rows, row, text, gzfile, &target, &mac);
    if (n > 0 && context.update_order_sent) {
      note = read_update_order_note(rows, row);
      char seq[kCellBufferSize];
      rows.get_cell(row, kColTseq, seq);
      note->seq = parse_decimal(seq);
    }
    return n;
  });
  if (length == 0) return;
  debug_trace("send_upate_item \n");
  const int file_size = context.firmware_size ? context.firmware_size(gzfile) : 0;
  char size[16];
  std::snprintf(size, sizeof size, "%d", file_size);
  MessageWriter tail(text + length, sizeof text - length);
  tail.len_text(size);
  if (note) {
    note->file_size = file_size;
    context.update_order_sent(*note);
  }
  send_order_to_phone(context.endpoint, text, length + tail.length(), target, mac);
}

// text_of(rows, row) for the focused row, read under the table's lock;
// nothing when no row has the focus.
template <class TextOf>
std::optional<std::string> focused_text(DeviceCommandContext& context, const FocusedDevice& focused, TextOf text_of) {
  return context.devices.list().locked([&](const ListRows& rows) -> std::optional<std::string> {
    int row = focused_row(rows, focused);
    if (row < 0) return std::nullopt;
    return text_of(rows, row);
  });
}

void send_update_order_to_row(DeviceCommandContext& context, int row) {
  send_update_order(context, [row](const ListRows&) { return row; });
}

int device_command(DeviceCommandContext& context, int id, const FocusedDevice& focused) {
  switch (id) {
    case kCmdWebpage: {
      auto address = focused_text(context, focused, [&](const ListRows& rows, int row) {
        return web_page_address(rows, row, context.right_click_column);
      });
      if (address && context.launchers.web_page) context.launchers.web_page(*address);
      return 1;
    }
    case kCmdReboot: return send_broadcast_order(context, "REBOOT", focused);
    case kCmdDhcp: return send_broadcast_order(context, "DHCP", focused);
    case kCmdDefaultIp: return send_broadcast_order(context, "DEFIP", focused);
    case kCmdBcTest: return send_broadcast_order(context, "TEST", focused);
    case kCmdUpdate:
      send_update_order(context, [&](const ListRows& rows) { return focused_row(rows, focused); });
      return 1;
    case kCmdSoftPhone: {
      auto host = focused_text(context, focused, [&](const ListRows& rows, int row) {
        return host_text(rows, row, context.right_click_column);
      });
      if (!host) return 0;
      if (context.launchers.softphone) context.launchers.softphone(*host);
      return 1;
    }
    case kCmdOpenGzfPath:
      if (context.launchers.firmware_folder) context.launchers.firmware_folder();
      return 1;
    default:
      return 0;
  }
}

}  // namespace durori
