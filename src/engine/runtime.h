// The running tool without its windows: the device, firmware and settings
// tables, the UDP endpoint with its receive and transmit workers, the 100 ms
// schedule and the status-bar texts, wired together, plus every command the
// window routes to them. This is where the subsystems meet: the receive
// worker's chunk requests go to the firmware chunk service, the firmware
// match runs after each announcement, the update orders take their file
// sizes from the firmware folder, the device commands that leave the
// program go to the launchers, and every firmware update is followed to its
// outcome (UpdateTracking). Every phone that fetches blocks is followed
// until its download ends (DownloadWatch), so that closing can wait for it
// or ask first (exit_question.h).
//
// The Qt main window owns one Runtime, presents its tables and calls tick()
// from its timer; end-to-end tests and benchmarks run one headless and tick
// it themselves. The caller hands in the places and settings the run uses
// (RuntimeConfig): a Runtime reads and writes no other file. The event log
// is the process-wide one (event_log()). Commands and tick() run on one
// thread (the GUI thread); the workers run on their own.
#pragma once

#include "base/list_table.h"
#include "engine/card_settings.h"
#include "engine/download_watch.h"
#include "engine/schedule.h"
#include "engine/status_texts.h"
#include "engine/update_tracking.h"
#include "firmware/firmware_list.h"
#include "protocol/device_commands.h"
#include "protocol/device_table.h"
#include "protocol/receive_worker.h"
#include "protocol/transmit_worker.h"
#include "protocol/udp_endpoint.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace durori {

// Toolbar and window command identifiers.
enum RuntimeCommand : int {
  kCmdAbout = 105,
  kCmdExit = 106,
  kCmdRestore = 130,
  kCmdClear = 201,
  kCmdScan = 202,
  kCmdUpdateAll = 210,
  kCmdRebootAll = 211,
  kCmdBcTestAll = 212,
  kCmdUcTestAll = 213,
};

// The places and settings of one run.
enum class HintWording { kWindow, kCommandLine };

struct RuntimeConfig {
  bool debug_mode = false;
  // The INI file: [Local] IP and Port (read when the receive worker opens
  // its socket, written back when empty) and the launchers' keys.
  std::string ini_path;
  // The firmware folder, with a trailing '/'.
  std::string firmware_dir;
  // Whether the Runtime creates the firmware folder when it is missing.
  bool make_firmware_folder = true;
  // Lists the usable network cards; empty asks the system. Tests give a
  // list of their own.
  CardSource list_cards;
  // Where to bind, and the cards left out of broadcasts; when given, the
  // INI file's [Local] IP, Port and SkipCards are not read (nor written).
  std::optional<BindSettings> bind;
  std::optional<std::vector<std::string>> skipped_cards;
  // Whether datagrams arriving on a card left out of broadcasts are dropped
  // unread (durori-cli --card); the window lists phones on every card.
  bool drop_left_out_cards = false;
  // Whether a scan runs by itself once the start-up steps are done.
  bool scan_at_start = true;
  // The update outcomes' verification and stall times; when given, the INI
  // file's [Update] keys are not read.
  std::optional<UpdateTimes> update_times;
  // Whose words the hints use: the window's ("[Local] Port", "the Setting
  // tab") or the command line's ("--port", "--card").
  HintWording hint_wording = HintWording::kWindow;
};

class Runtime {
 public:
  // Sets the process's firmware folder (creating it when asked), wires the
  // subsystems together. Nothing runs until the schedule ticks.
  explicit Runtime(RuntimeConfig config);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  bool debug_mode() const { return config_.debug_mode; }
  const RuntimeConfig& config() const { return config_; }
  DeviceTable& devices() { return devices_; }
  FirmwareList& firmware() { return firmware_; }
  ListTable& settings() { return settings_; }
  CardSettings& card_settings() { return card_settings_; }
  UdpEndpoint& endpoint() { return endpoint_; }
  ReceiveWorker& receiver() { return receiver_; }
  TransmitWorker& transmitter() { return transmitter_; }
  Schedule& schedule() { return schedule_; }
  StatusTexts& status() { return status_; }
  UpdateTracking& updates() { return updates_; }
  DownloadWatch& downloads() { return downloads_; }

  // Called when the tray restore countdown runs out (the GUI shows the
  // window again). Set before the schedule runs.
  void set_restore_action(std::function<void()> action) { restore_action_ = std::move(action); }
  // How the firmware delete commands remove a file: a window hands in the
  // desktop's trash (or Recycle Bin), so that a wrong click can be undone;
  // without one, or when it declines a file, the file is deleted for good.
  void set_move_to_trash(MoveToTrash move_to_trash) { move_to_trash_ = std::move(move_to_trash); }

  void tick() { schedule_.tick(); }

  // Command 202 and the key A. True when a scan started.
  bool start_scan();
  // Command 201: empties the device list (arming the totals), then the log list.
  void clear();
  // Commands 210 to 213: raise a job flag and return at once. An update or
  // reboot orders the rows ticked when it starts, or, when phones are
  // named (by their "mac" cell), exactly those.
  void request_job(int command, std::vector<std::string> chosen_phones = {});
  // Commands 501 to 509 for the focused row.
  int device_command(int id, const FocusedDevice& focused, int right_click_column);
  // Commands 601 to 603 (kCmdDeleteThis, ...), each followed by a rescan of the firmware folder.
  void firmware_command(int id);
  // A file dropped on the window: logged and copied into the firmware folder.
  void drop_file(const std::string& path);

  // The phones downloading firmware now: any phone, ordered by this program
  // or not, that asked for a block within the stall time and has not yet
  // been served its file's last byte (DownloadWatch). Any thread.
  int downloading_phones() const;
  // The program is closing but lets the phones finish their downloads: the
  // transmit worker stops (a running job ends at its next wait and sends
  // nothing more), job requests and the device menu's orders are refused,
  // and the receive worker goes on answering block requests until
  // stop_workers(). Wait for downloading_phones() to reach 0 meanwhile,
  // ticking as before. Once stopped, orders stay stopped.
  void stop_orders();
  bool orders_stopped() const { return orders_stopped_.load(); }

  // The shutdown steps that belong to the core: the transmit worker, then
  // the receive worker, each with its bounded wait; then the updates still
  // open end "interrupted". True when both threads have ended (the Runtime
  // may then be destroyed).
  bool stop_workers();

 private:
  Schedule::Steps schedule_steps();
  void refresh_clock();
  void refresh_totals();
  void scan_step();
  void explain_empty_scan();

 public:
  // Why the last scan heard no phone and what to do about it, in the hint
  // wording of the config (one line with its '\n'); "" while phones are
  // listed or the socket is not bound. Also written to the event log once
  // per run of empty scans.
  std::string empty_scan_hint();

 private:

  RuntimeConfig config_;
  bool workers_stopped_ = false;
  FirmwareSizeLookup firmware_size_;
  DeviceLaunchers launchers_;
  DeviceTable devices_;
  FirmwareList firmware_;
  ListTable settings_;
  UdpEndpoint endpoint_;
  CardSettings card_settings_;
  bool empty_scan_explained_ = false;
  UpdateTracking updates_;
  DownloadWatch downloads_;
  ChunkServedHook chunk_served_;  // the outcomes' and the download watch's
  std::atomic<bool> orders_stopped_{false};
  ReceiveWorker receiver_;
  TransmitWorker transmitter_;
  StatusTexts status_;
  std::function<void()> restore_action_;
  MoveToTrash move_to_trash_;
  Schedule schedule_;
};

}  // namespace durori
