/*
 * Builds every subsystem in the constructor and then wires their hooks: chunk requests from the
 * receive worker go to the chunk service, and each served chunk feeds both the update outcomes and
 * the download watch. The schedule's steps are lambdas over this Runtime, so start-up work and the
 * periodic scan, clock and totals refreshes run on whichever thread calls tick(). Commands check
 * orders_stopped_ before sending anything to phones. Shutdown has two phases: stop_orders() halts
 * new orders while downloads finish, then stop_workers() stops both threads and interrupts the
 * open updates.
 */
#include "engine/runtime.h"

#include "base/ipv4.h"
#include "base/win_format.h"
#include "engine/settings.h"
#include "engine/settings_list.h"
#include "firmware/chunk_service.h"
#include "firmware/firmware_name.h"
#include "firmware/gzf_file.h"
#include "launch/launchers.h"
#include "log/event_log.h"
#include "platform/local_time.h"
#include "platform/network_cards.h"
#include "platform/udp_socket.h"
#include "protocol/device_scan.h"

namespace durori {
namespace {

static_assert(kChunkReplySize == kReplyBufferSize, "the chunk service builds its reply in the receive worker's buffer");

// The verification and stall times: the caller's, or the INI file's, whose
// values out of range are logged.
UpdateTimes update_times_of(const RuntimeConfig& config) {
  // A caller-given value wins, so the INI file's [Update] keys are then never read.
  if (config.update_times) return *config.update_times;
  std::vector<std::string> problems;
  const UpdateTimes times = read_update_times(config.ini_path, &problems);
  for (const std::string& problem : problems) log_event("%s\n", problem.c_str());
  return times;
}

// Sets the firmware folder before any member that uses it exists.
const RuntimeConfig& with_firmware_folder(const RuntimeConfig& config) {
  set_firmware_folder(config.firmware_dir);
  return config;
}

}  // namespace

// Members initialise in declaration order, not in the order written here: config_ is declared
// first, so the firmware folder is set before any other member, and each reference handed to a
// member (endpoint_, devices_, settings_, updates_) is to one declared earlier.
Runtime::Runtime(RuntimeConfig config)
    : config_(with_firmware_folder(config)),
      firmware_size_([](const char* name) { return gzf_file_size(name); }),
      settings_(kSettingsColumnCount),
      card_settings_(config_.ini_path, config_.list_cards ? config_.list_cards : CardSource(list_network_cards),
                     endpoint_, settings_),
      updates_(update_times_of(config_), devices_, endpoint_),
      downloads_(updates_.outcomes().times().stall),
      receiver_(endpoint_, devices_,
                [ini = config_.ini_path, bind = config_.bind] {
                  // The lambda defers reading the INI file until the receive worker calls it, so a
                  // given bind skips the file entirely.
                  return bind ? *bind : BindSettings{read_local_ip(ini), read_local_port(ini)};
                }),
      transmitter_(endpoint_, devices_, firmware_size_),
      schedule_(schedule_steps(), devices_.statistics_countdown()) {
  if (config_.make_firmware_folder) gzf_make_folder();
  if (config_.skipped_cards) card_settings_.set_skipped_override(*config_.skipped_cards);
  // With the scan step idle, no scan begins until start_scan() is called.
  if (!config_.scan_at_start) endpoint_.scan_step.store(kScanStepIdle);
  receiver_.set_drop_left_out_cards(config_.drop_left_out_cards);
  gzf_attach_match(devices_, firmware_);
  devices_.set_reply_hooks(updates_.reply_hooks());
  transmitter_.set_update_hooks(updates_.order_hooks());
  // A served chunk updates the outcomes first, then the download watch with the time it was
  // served.
  chunk_served_ = [this, outcomes = updates_.chunk_hook()](const ChunkServed& chunk) {
    outcomes(chunk);
    downloads_.chunk_served(chunk, UpdateClock::now());
  };
  // The receive worker calls this handler, so the chunk service and the hooks behind chunk_served_
  // run on that worker's thread.
  receiver_.set_chunk_handler([this](const char* request, char (&reply)[kReplyBufferSize]) {
    return gzf_serve_chunk(request, reply, devices_, chunk_served_);
  });
  const std::string ini = config_.ini_path;
  // The launchers capture copies of the INI path and folder, not this.
  launchers_.web_page = [ini](const std::string& address) { open_web_page(ini, address.c_str()); };
  launchers_.softphone = [ini](const std::string& target) { open_softphone(ini, target.c_str()); };
  launchers_.firmware_folder = [ini, folder = config_.firmware_dir] { open_firmware_folder(ini, folder); };
}

Runtime::~Runtime() {
  // Stops the workers only if no caller has already done so, so the threads are told to stop
  // before the members they use are destroyed.
  if (!workers_stopped_) stop_workers();
}

Schedule::Steps Runtime::schedule_steps() {
  Schedule::Steps steps;
  steps.show_local_address = [this] { status_.set(kStatusLocalAddress, addr_to_text(first_local_ipv4())); };
  steps.start_receive_worker = [this] {
    card_settings_.load();  // the cards a pinned address is checked against
    receiver_.start();
  };
  steps.start_transmit_worker = [this] {
    // After stop_orders() the transmit worker is never started, even if start-up reaches this
    // stage later.
    if (!orders_stopped_.load()) transmitter_.start();
  };
  steps.first_firmware_scan = [this] { gzf_rescan(firmware_, devices_); };
  steps.refresh_clock = [this] { refresh_clock(); };
  steps.scan_tick = [this] {
    // Update tracking advances before the scan on every tick.
    updates_.tick();
    scan_step();
  };
  steps.restore_window = [this] {
    if (restore_action_) restore_action_();
  };
  steps.refresh_totals = [this] { refresh_totals(); };
  return steps;
}

void Runtime::refresh_clock() {
  LocalTime t = local_time_now();
  char text[32];
  // Fields are zero-padded, e.g. month 3 and second 7 show as 03 and 07; the full text takes 19
  // characters of the 32.
  win_format(text, sizeof text, "%0.4u/%0.2u/%0.2u %0.2u:%0.2u:%0.2u", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
  status_.set(kStatusClock, text);
}

void Runtime::refresh_totals() {
  DeviceTotals totals = devices_.compute_totals();
  status_.set(kStatusTotal, totals.total_text);
  status_.set(kStatusTally, totals.tally_text);
  card_settings_.refresh_rows();  // the phones heard through each card
}

void Runtime::scan_step() {
  // User ticks are taken before the card list is refreshed.
  card_settings_.take_user_ticks();
  // Each scan asks the cards that are there now.
  if (endpoint_.scan_step.load() == 0) card_settings_.refresh_cards();
  const ScanEvent event = durori::scan_tick(endpoint_);
  // Rows refresh after any ended scan, but only kEnded, not kEndedQuietly, may log a hint.
  if (event == ScanEvent::kEnded || event == ScanEvent::kEndedQuietly) card_settings_.refresh_rows();
  if (event == ScanEvent::kEnded) explain_empty_scan();
}

void Runtime::explain_empty_scan() {
  const std::string hint = empty_scan_hint();
  // An empty hint resets the flag, so after phones reappear the next run of empty scans logs its
  // hint once more; consecutive empty scans log only the first.
  if (hint.empty()) {
    empty_scan_explained_ = false;
    return;
  }
  if (empty_scan_explained_) return;
  empty_scan_explained_ = true;
  log_event("%s", hint.c_str());
}

std::string Runtime::empty_scan_hint() {
  // After a failed open or bind nothing was asked: the bind error explains.
  if (!endpoint_.ready.load()) return {};
  if (devices_.list().row_count() > 0) return {};
  const bool window = config_.hint_wording == HintWording::kWindow;
  const char* fix_port = window ? "[Local] Port" : "--port";
  const std::string port = std::to_string(endpoint_.port.load());
  // Three cases in order: some cards were asked, cards exist but none was asked, or no usable card
  // exists at all.
  const std::string asked = card_settings_.asked_cards_text();
  if (!asked.empty()) {
    return "scan: no phone answered on " + asked + "; a firewall may drop answers to UDP port " + port +
           " (fix the port with " + fix_port + "), or the phones' cable is on a card that is " +
           (window ? "unticked or down\n" : "left out (--card) or down\n");
  }
  if (endpoint_.cards.size() > 0) {
    return window ? "scan: no phone answered; every card is unticked in the Setting tab\n"
                  : "scan: no phone answered; every card is left out (--card, or SkipCards of --ini)\n";
  }
  return "scan: no phone answered; no usable card was found (up, running, with an IPv4 address); a firewall "
         "may drop answers to UDP port " + port + " (fix the port with " + fix_port + ")\n";
}

bool Runtime::start_scan() { return durori::start_scan(endpoint_); }

void Runtime::clear() {
  devices_.clear();
  endpoint_.phone_cards.clear();
  card_settings_.refresh_rows();
  clear_log_list();
}

void Runtime::request_job(int command, std::vector<std::string> chosen_phones) {
  // Once orders are stopped every job request is dropped without a log line.
  if (orders_stopped_.load()) return;
  JobRequests& jobs = transmitter_.jobs();
  // The test commands ignore chosen_phones; an empty list leaves the ticked rows to decide.
  if (!chosen_phones.empty() && (command == kCmdUpdateAll || command == kCmdRebootAll)) {
    jobs.choose_phones(std::move(chosen_phones));
  }
  switch (command) {
    // Each case only raises a flag for the transmit worker; unknown ids do nothing.
    case kCmdUpdateAll: jobs.update.store(true); break;
    case kCmdRebootAll: jobs.reboot.store(true); break;
    case kCmdBcTestAll: jobs.broadcast_test.store(true); break;
    case kCmdUcTestAll: jobs.unicast_test.store(true); break;
    default: break;
  }
}

int Runtime::device_command(int id, const FocusedDevice& focused, int right_click_column) {
  // Only these five ids send something to a phone; any other id still reaches device_command after
  // stop_orders().
  const bool order = id == kCmdReboot || id == kCmdDhcp || id == kCmdDefaultIp || id == kCmdUpdate || id == kCmdBcTest;
  if (order && orders_stopped_.load()) {
    log_event("the program is closing: no more orders are sent\n");
    return 0;
  }
  DeviceCommandContext context{endpoint_, devices_, firmware_size_, launchers_, right_click_column,
                               updates_.order_hooks().single_order};
  return durori::device_command(context, id, focused);
}

void Runtime::firmware_command(int id) {
  switch (id) {
    case kCmdDeleteThis: gzf_delete_this(firmware_, move_to_trash_); break;
    case kCmdDeleteAll: gzf_delete_all(firmware_, move_to_trash_); break;
    case kCmdDeleteSelected: gzf_delete_selected(firmware_, move_to_trash_); break;
    // An unknown id returns here, so the firmware folder is rescanned only after a delete.
    default: return;
  }
  gzf_rescan(firmware_, devices_);
}

void Runtime::drop_file(const std::string& path) {
  log_event("DropFile: %s\n", path.c_str());
  gzf_copy_in(path.c_str(), firmware_, devices_);
}

int Runtime::downloading_phones() const { return downloads_.downloading(UpdateClock::now()); }

void Runtime::stop_orders() {
  // exchange returns the previous value, so only the first call stops the transmit worker.
  if (orders_stopped_.exchange(true)) return;
  transmitter_.stop();
}

bool Runtime::stop_workers() {
  // Set first, so the destructor never repeats the stop, even when a thread fails to end within
  // its wait.
  workers_stopped_ = true;
  transmitter_.stop();
  receiver_.stop();
  // Open updates are interrupted only after both workers have been told to stop.
  updates_.interrupt();
  // False means at least one thread is still running.
  return transmitter_.thread_ended() && receiver_.thread_ended();
}

}  // namespace durori
