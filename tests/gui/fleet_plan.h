// The simulated fleet of the end-to-end GUI tests: twelve phones (or as many
// as asked for) of three models (T21, T23, T46), each model with its own
// board and firmware file; phones 0-2, 6-8, 12-14 ... run an older version
// than their firmware, the others the firmware's own. Writes the firmware files and the durori-phonesim
// profile, and starts durori-phonesim.
#pragma once

#include <QProcess>
#include <QStringList>

#include <string>

namespace durori::testing {

constexpr int kFleetPhones = 12;
constexpr int kFleetOlderPhones = 6;
constexpr int kFleetFirmwareFiles = 3;

// Writes the three firmware files (payload_bytes each) into the folder.
void write_fleet_firmware(const std::string& firmware_dir, size_t payload_bytes);

// Starts durori-phonesim with the fleet (`phones` of them, the plan
// repeating every six), serving-side files compared with firmware_dir, its
// report written to report_path, and any further options; waits until its
// sockets are bound. False when it did not come up.
bool start_fleet(QProcess& process, const std::string& work_dir, const std::string& firmware_dir,
                 const std::string& report_path, int phones = kFleetPhones, const QStringList& extra = {});

// Ends the fleet (its report is written on the way out).
void stop_fleet(QProcess& process);

}  // namespace durori::testing
