/*
 * Runtime ties the UI to the device list, the firmware store, the status fields and the UDP
 * receiver and transmitter workers, which share `endpoint_` and `devices_`. A Schedule runs the
 * startup and periodic steps through callbacks built in `schedule_steps()`. UI commands become job
 * flags, device commands or firmware deletions, and each deletion is followed by a rescan.
 * `stop_workers()` shuts the workers down at most once, either directly or from the destructor.
 */
#include "app/runtime.h"

#include "app/paths.h"
#include "log/event_log.h"
#include "log/win_format.h"
#include "platform/local_time.h"
#include "platform/udp_socket.h"
#include "protocol/device_scan.h"
#include "protocol/ipv4.h"

namespace durori {

// The schedule's steps capture `this`, so the Schedule must not run them after this Runtime is
// gone.
Runtime::Runtime(bool debug_mode)
    : debug_mode_(debug_mode),
      settings_(kSettingsColumnCount),
      receiver_(endpoint_, devices_, program_paths().ini_path),
      transmitter_(endpoint_, devices_),
      schedule_(schedule_steps(), devices_.statistics_countdown()) {
  gzf_make_folder();
  gzf_attach_match(devices_, firmware_);
}

// This skips a second close when `stop_workers()` has already run.
Runtime::~Runtime() {
  if (!workers_stopped_) stop_workers();
}

// Each step only forwards to a member or free function; the Schedule decides when each one runs.
Schedule::Steps Runtime::schedule_steps() {
  Schedule::Steps steps;
  steps.show_local_address = [this] { status_.set(kStatusLocalAddress, addr_to_text(first_local_ipv4())); };
  steps.start_receive_worker = [this] { tUdpRx_WorkStart(receiver_); };
  steps.start_transmit_worker = [this] { tUdpTx_WorkStart(transmitter_); };
  steps.first_firmware_scan = [this] { gzf_rescan(firmware_, devices_); };
  steps.refresh_clock = [this] { refresh_clock(); };
  steps.scan_tick = [this] { scan_tick(endpoint_); };
  steps.restore_window = [this] {
    if (restore_action_) restore_action_();
  };
  steps.refresh_totals = [this] { refresh_totals(); };
  return steps;
}

void Runtime::refresh_clock() {
  LocalTime t = local_time_now();
  char text[32];
  // The result has the form "YYYY/MM/DD hh:mm:ss", which is 19 characters plus the terminator, so
  // it fits the 32-byte buffer.
  win_format(text, sizeof text, "%0.4u/%0.2u/%0.2u %0.2u:%0.2u:%0.2u", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
  status_.set(kStatusClock, text);
}

void Runtime::refresh_totals() {
  DeviceTotals totals = devices_.compute_totals();
  status_.set(kStatusTotal, totals.total_text);
  status_.set(kStatusTally, totals.tally_text);
}

bool Runtime::start_scan() { return durori::start_scan(endpoint_); }

void Runtime::clear() {
  devices_.clear();
  clear_log_list();
}

void Runtime::request_job(int command) {
  TxJobRequest& jobs = transmitter_.jobs();
  // Only sets a flag for the transmitter to pick up; unknown commands are ignored.
  switch (command) {
    case kCmdUpdateAll: jobs.update.store(true); break;
    case kCmdRebootAll: jobs.reboot.store(true); break;
    case kCmdBcTestAll: jobs.bc_test.store(true); break;
    case kCmdUcTestAll: jobs.uc_test.store(true); break;
    default: break;
  }
}

int Runtime::device_command(int id, const FocusedDevice& focused, int right_click_column) {
  DeviceCommandContext context{endpoint_, devices_, right_click_column};
  return durori::device_command(context, id, focused);
}

void Runtime::firmware_command(int id) {
  switch (id) {
    case kCmdDeleteThis: gzf_delete_this(firmware_); break;
    case kCmdDeleteAll: gzf_delete_all(firmware_); break;
    case kCmdDeleteSelected: gzf_delete_selected(firmware_); break;
    // Unknown ids return here, so no rescan happens for them.
    default: return;
  }
  gzf_rescan(firmware_, devices_);
}

void Runtime::drop_file(const std::string& path) {
  log_event("DropFile: %s\n", path.c_str());
  gzf_copy_in(path.c_str(), firmware_, devices_);
}

// The flag is set first so the destructor will not close the workers again. The result is true
// only when both threads have ended.
bool Runtime::stop_workers() {
  workers_stopped_ = true;
  tUdpTx_WorkClose(transmitter_);
  tUdpRx_WorkClose(receiver_);
  return transmitter_.thread_ended() && receiver_.thread_ended();
}

}  // namespace durori
