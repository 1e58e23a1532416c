/*
 * Builds the simulated phone fleet from one shared table of three model plans.
 * write_fleet_firmware turns each plan into a firmware file. start_fleet turns the same plans into
 * a JSON phone profile, so the pcb and rom a phone reports match its model's file. The firmware
 * files belong in place before start_fleet, which hands their folder to the simulator process.
 * stop_fleet ends that process, forcing it only if it does not finish in time.
 */
#include "fleet_plan.h"

#include "gui_test_support.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QThread>

namespace durori::testing {
namespace {

// One phone model: its board and ROM, the version its firmware file carries, and the older version
// that some phones start with.
struct ModelPlan {
  const char* model;
  const char* pcb;
  const char* rom;
  const char* firmware_version;
  const char* older_version;
};
// Indexed by phone number modulo three in start_fleet.
constexpr ModelPlan kModels[kFleetFirmwareFiles] = {
    {"T21", "A1", "R1", "2.1.0", "1.9.3"},
    {"T23", "B2", "R2", "3.0.4", "2.8.1"},
    {"T46", "C3", "R3", "1.4.0", "1.2.7"},
};

}  // namespace

void write_fleet_firmware(const std::string& firmware_dir, size_t payload_bytes) {
  for (const ModelPlan& m : kModels) {
    // Paths are joined by plain concatenation, so firmware_dir must end with a separator; the
    // first plan gives "T21_2.1.0.gzf".
    write_file(firmware_dir + m.model + "_" + m.firmware_version + ".gzf",
               firmware_image({{"version", m.firmware_version},
                               {"pcb", m.pcb},
                               {"rom", m.rom},
                               {"system", "sip"},
                               {"logo", "0"},
                               {"line", "2"},
                               {"CRC32", "5EED1234"}},
                              payload_bytes));
  }
}

bool start_fleet(QProcess& process, const std::string& work_dir, const std::string& firmware_dir,
                 const std::string& report_path, int phones, const QStringList& extra) {
  // Without a built simulator nothing is written and the fleet reports failure.
  if (phonesim_program().empty()) return false;
  nlohmann::json profile = nlohmann::json::array();
  for (int i = 0; i < phones; ++i) {
    const ModelPlan& m = kModels[i % 3];
    profile.push_back({{"model", m.model},
                       {"pcb", m.pcb},
                       {"rom", m.rom},
                       {"version", (i / 3) % 2 == 0 ? m.older_version : m.firmware_version},
                       {"host", "desk-" + std::to_string(i + 1)}});
  }
  const std::string profile_path = work_dir + "phones.json";
  const std::string ready = work_dir + "phones.ready";
  write_file(profile_path, profile.dump());
  process.setProgram(QString::fromStdString(phonesim_program()));
  process.setArguments(QStringList{"--profile", QString::fromStdString(profile_path), "--firmware-dir",
                                   QString::fromStdString(firmware_dir), "--ready-file", QString::fromStdString(ready),
                                   "--report", QString::fromStdString(report_path),
                                   // the fleet ends with this test, even when the test dies early
                                   "--parent", QString::number(QCoreApplication::applicationPid())} +
                       extra);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start();
  if (!process.waitForStarted(5000)) return false;
  // The fleet counts as up once the simulator has created the ready file. The event loop keeps
  // running during the wait, and a timeout returns false.
  return run_events_until([&] { return file_exists(ready); }, std::chrono::seconds(5));
}

void stop_fleet(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  // terminate lets the simulator exit by itself and write its report; kill is the fallback after
  // five seconds.
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
}

}  // namespace durori::testing
