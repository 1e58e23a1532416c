/*
 * Builds the JSON report of a run from the fleet's phones and the run summary, then writes it out.
 * fleet_report walks every phone, lists its orders and, when it has one, its download, while
 * adding its counts to the totals; all times are milliseconds since the fleet's start. When a
 * firmware folder is given, each complete download is compared byte for byte with the file of the
 * same name, which ServedFiles reads at most once per name. write_report prints to standard output
 * or writes a ".part" file and renames it to the target.
 */
#include "report.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include "digest.h"

namespace durori::phonesim {
namespace {

using Json = nlohmann::json;

// A double keeps fractions of a millisecond.
double ms_since(TimePoint start, TimePoint at) {
  return std::chrono::duration<double, std::milli>(at - start).count();
}

// Files of the firmware folder, each read once.
class ServedFiles {
 public:
  explicit ServedFiles(std::string folder) : folder_(std::move(folder)) {}

  // The file's bytes, or nothing when it cannot be read or the name is not a
  // bare file name (a phone is told a name; it never reaches outside the folder).
  const std::optional<std::string>& get(const std::string& name) {
    // Failures are cached too: a name that could not be read is stored as nothing and not tried
    // again.
    const auto it = files_.find(name);
    if (it != files_.end()) return it->second;
    std::optional<std::string> bytes;
    // An empty name, ".", "..", or any name holding '/' or '\\' gives nothing without touching the
    // disk.
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\\') == std::string::npos) {
      std::ifstream in(folder_ + "/" + name, std::ios::binary);
      if (in) bytes = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The reference points into the std::map, whose elements stay in place when later names are
    // inserted.
    return files_.emplace(name, std::move(bytes)).first->second;
  }

 private:
  std::string folder_;
  std::map<std::string, std::optional<std::string>> files_;
};

Json download_report(const Download& d, TimePoint start, ServedFiles* served) {
  Json update = {
      {"file", d.file()},
      {"len", d.length()},
      {"from", format_endpoint(d.server().address, d.server().port)},
      {"order_seq", d.order_seq()},
      {"received", d.data().size()},
      {"requests", d.requests()},
      {"retries", d.retries()},
      {"bad_replies", d.bad_replies()},
      {"bad_reasons", d.bad_reasons()},
      {"stale_replies", d.stale_replies()},
      {"done", d.complete()},
      {"finished", d.finished()},
      {"stalled", d.stalled()},
      {"blocks", d.blocks_received()},
      {"failure", d.failure()},
      {"started_ms", ms_since(start, d.started())},
      {"ended_ms", d.finished() ? Json(ms_since(start, d.ended())) : Json(nullptr)},
  };
  // Only a complete download gets a digest and a comparison; a failed or running one has neither.
  if (d.complete()) {
    update["fnv1a64"] = fnv1a64_hex(d.data());
    if (served != nullptr) {
      const auto& file = served->get(d.file());
      update["identical"] = file.has_value() && *file == d.data();
      // A file missing from the folder gives "identical": false, so it is counted among
      // updates_different.
      if (!file) update["compare_note"] = "the file is not in the firmware folder";
    }
  }
  return update;
}

}  // namespace

Json fleet_report(const Fleet& fleet, const RunSummary& run, const std::string& firmware_dir) {
  std::optional<ServedFiles> served;
  // With an empty folder name nothing is compared and the updates_identical and updates_different
  // totals are left out.
  if (!firmware_dir.empty()) served.emplace(firmware_dir);
  const TimePoint start = fleet.start();

  Json phones = Json::array();
  long long announcements = 0, stops = 0, orders = 0, acks = 0;
  int started = 0, done = 0, failed = 0, identical = 0, different = 0, bad = 0, stale = 0;
  for (const Phone& phone : fleet.phones()) {
    Json order_list = Json::array();
    for (const OrderRecord& order : phone.orders()) {
      Json item = {{"name", order.name},
                   {"seq", order.seq},
                   {"broadcast", order.broadcast},
                   {"from", format_endpoint(order.from.address, order.from.port)},
                   {"at_ms", ms_since(start, order.at)},
                   {"acked", order.acked}};
      if (order.acked) item["ack_seq"] = order.ack_seq;
      if (!order.note.empty()) item["note"] = order.note;
      order_list.push_back(std::move(item));
    }
    Json entry = {{"index", phone.index()},
                  {"mac", phone.mac()},
                  {"address", format_ipv4(phone.address())},
                  {"model", phone.attributes()[Field::Model]},
                  {"version", phone.version()},
                  {"ack_mode", format_ack_mode(phone.attributes().ack)},
                  {"fault", format_fault(phone.attributes().fault)},
                  {"reboots", phone.reboots()},
                  {"rebooting", phone.rebooting()},
                  {"missed_while_rebooting", phone.missed_while_rebooting()},
                  {"announcements", phone.announcements()},
                  {"stops", phone.stops()},
                  {"acks", phone.acks()},
                  {"orders", std::move(order_list)},
                  {"downloads_started", phone.downloads_started()},
                  {"update", nullptr}};
    announcements += phone.announcements();
    stops += phone.stops();
    orders += static_cast<long long>(phone.orders().size());
    acks += phone.acks();
    if (const Download* d = phone.download()) {
      entry["update"] = download_report(*d, start, served ? &*served : nullptr);
      ++started;
      done += d->complete() ? 1 : 0;
      // A download that is running counts as started but neither done nor failed.
      failed += d->finished() && !d->complete() ? 1 : 0;
      bad += d->bad_replies();
      stale += d->stale_replies();
      // "identical" is present only when a comparison was made, so only compared downloads reach
      // either count.
      if (entry["update"].contains("identical")) {
        (entry["update"]["identical"].get<bool>() ? identical : different) += 1;
      }
    }
    phones.push_back(std::move(entry));
  }

  Json totals = {{"phones", fleet.phones().size()},
                 {"announcements", announcements},
                 {"stops", stops},
                 {"orders", orders},
                 {"acks", acks},
                 {"updates_started", started},
                 {"updates_done", done},
                 {"updates_failed", failed},
                 {"bad_replies", bad},
                 {"stale_replies", stale},
                 {"datagrams_received", run.datagrams_received},
                 {"datagrams_sent", run.datagrams_sent},
                 {"send_failures", run.send_failures},
                 {"truncated_received", run.truncated_received}};
  if (served) {
    totals["updates_identical"] = identical;
    totals["updates_different"] = different;
  }
  Json report = {{"phones", std::move(phones)},
                 {"totals", std::move(totals)},
                 {"ignored", fleet.ignored()},
                 {"notes", fleet.notes()},
                 {"run", {{"exit_reason", run.exit_reason}, {"duration_ms", run.duration_ms}}}};
  if (!run.last_send_error.empty()) report["run"]["last_send_error"] = run.last_send_error;
  return report;
}

std::string write_report(const Json& report, const std::string& path) {
  // Indent of 2 and no ASCII escaping; the replace handler puts a replacement character in place
  // of invalid UTF-8 so dump does not throw on bytes taken from phone texts.
  const std::string text = report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (path.empty()) {
    std::cout << text << std::flush;
    // Success is judged by the stream's state after the flush; the empty text means the report was
    // written.
    return std::cout ? std::string{} : std::string("cannot write the report to standard output");
  }
  // Writing to a ".part" file first means a failed write leaves any existing file at `path` as it
  // was; the partial ".part" file stays behind.
  const std::string temporary = path + ".part";
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return "cannot write " + temporary;
  }
  // Whether std::rename replaces an existing file at `path` is up to the platform.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return "cannot rename " + temporary + " to " + path;
  return {};
}

}  // namespace durori::phonesim
