// What the update senders tell the layer above about the phones they order
// to update, so that it can follow each phone to its outcome: the batch
// update job when it has marked its rows and when its passes are over, and
// the device menu's single "Update" order when it is sent. A note carries
// the row's texts as they were when the order was built (the row may be
// gone later). The hooks run on the sender's thread (the transmit worker,
// the GUI thread), outside the device table's lock, before the datagram
// leaves, so an answer can never arrive ahead of its note.
#pragma once

#include "base/list_table.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace durori {

struct UpdateOrderNote {
  std::string mac;
  std::string host;
  std::string ip;
  std::string file;          // "gzfile": the firmware file named in the order
  std::string file_version;  // "gzfver": that file's version
  std::string version;       // "Ver": what the phone ran when it was ordered
  int seq = 0;               // the order's seq
  int file_size = 0;         // the len= of the order (0: the file is missing)
};

// The row's cells for a note, each read as the orders read cells (at most
// 63 characters); seq and file size are the caller's.
UpdateOrderNote read_update_order_note(const ListRows& rows, int row);

struct UpdateOrderHooks {
  // A batch update numbered S has marked its rows: every checked row, in list order.
  std::function<void(int S, const std::vector<UpdateOrderNote>& phones)> job_started;
  // Asked before a phone of job S that came back in a new row (after a
  // Clear) is ordered again: true when the phone already answered the job,
  // so its new row is only unticked.
  std::function<bool(int S, std::string_view mac)> answered;
  // At the end of the passes, once for each phone of job S that was never
  // sent the order: its row was gone (row_gone) or unticked at every pass.
  std::function<void(int S, std::string_view mac, bool row_gone)> not_ordered;
  // Its passes are over (not called when a stop request cut the job short).
  std::function<void(int S)> job_ended;
  // A single "Update" order to one phone.
  std::function<void(const UpdateOrderNote& phone)> single_order;
};

}  // namespace durori
