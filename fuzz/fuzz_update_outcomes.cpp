// Fuzz target: the update-outcome state machine under hostile sequences of
// orders, acknowledgements, chunk requests, announcements and time.
//
// Input: a list of operations, each a byte choosing the kind and the bytes
// after it choosing the phone (one of three MACs), versions, byte counts and
// how far time moves. The orders name "fw.gzf" of version "2.0" (or, when
// the input says so, a file without a version).
//
// Checked after every operation:
//  - no crash, no sanitizer report;
//  - a phone is "updated" only when, since its latest order, it announced
//    the file's version while it stood at "downloaded", the file has a
//    version, and its outcome reads "updated to <that version>";
//  - an outcome once final stays until a new order for the phone.
#include "engine/update_outcomes.h"
#include "fuzz_support.h"
#include "protocol/update_order_note.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace durori {
namespace {

const std::array<const char*, 3> kMacs = {"0A0000000001", "0A0000000002", "0A0000000003"};
const std::array<const char*, 5> kVersions = {"2.0", "1.0", "", "2.0 ", "2.00"};

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int number() { return byte() | (byte() << 8); }
};

struct Followed {
  bool ordered = false;
  bool earned_update = false;  // announced the file's version at "downloaded"
  std::optional<std::string> final_outcome;
};

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  if (size > 512) return 0;
  Reader in{data, size};
  UpdateTimes times;
  times.verify = std::chrono::milliseconds(3000);
  times.stall = std::chrono::milliseconds(1000);
  times.single_answer = std::chrono::milliseconds(1000);
  times.scan_period = std::chrono::milliseconds(500);
  UpdateOutcomes outcomes(times);
  UpdateTime now = UpdateTime{} + std::chrono::hours(1);
  const bool versioned = (in.byte() & 7) != 0;
  const std::string file_version = versioned ? "2.0" : "";
  const int file_size = 1 + in.number();
  std::array<Followed, 3> followed{};

  auto note_of = [&](size_t i) {
    UpdateOrderNote note;
    note.mac = kMacs[i];
    note.host = "phone";
    note.ip = "10.0.0.1";
    note.file = "fw.gzf";
    note.file_version = file_version;
    note.version = "1.0";
    note.seq = 7;
    note.file_size = file_size;
    return note;
  };

  while (in.more()) {
    const uint8_t op = in.byte();
    const size_t i = in.byte() % kMacs.size();
    const std::string_view mac = kMacs[i];
    switch (op % 10) {
      case 0: {  // a batch of the phones whose bits are set
        const uint8_t which = in.byte();
        std::vector<UpdateOrderNote> notes;
        for (size_t k = 0; k < kMacs.size(); ++k) {
          if (which & (1u << k)) {
            notes.push_back(note_of(k));
            followed[k] = Followed{true, false, std::nullopt};
          }
        }
        outcomes.begin_batch(notes, now);
        break;
      }
      case 1:
        outcomes.single_order(note_of(i), now);
        followed[i] = Followed{true, false, std::nullopt};
        break;
      case 2: outcomes.acknowledged(mac, in.byte() % 9, now); break;
      case 3: {
        const std::int64_t requested = in.number() % (file_size + 64);
        const std::int64_t served = (in.byte() & 1) ? std::min<std::int64_t>(requested, file_size) : 0;
        outcomes.chunk_requested(mac, (in.byte() & 3) ? "fw.gzf" : "other.gzf", requested, served, now);
        break;
      }
      case 4: {
        const uint8_t v = in.byte();
        const char* version = (v & 0x80) ? nullptr : kVersions[v % kVersions.size()];
        const std::optional<PhoneUpdate> before = outcomes.phone(mac);
        if (before && before->stage == UpdateStage::Downloaded && version != nullptr && !file_version.empty() &&
            file_version == version) {
          followed[i].earned_update = true;
        }
        outcomes.announced(mac, version, (in.byte() & 1) != 0);
        break;
      }
      case 5: now += std::chrono::milliseconds(in.number() % 4000); outcomes.tick(now); break;
      case 6:
        if (outcomes.automatic_scan_due(now)) outcomes.automatic_scan_started(now);
        break;
      case 7: outcomes.batch_passes_ended(outcomes.latest_job(), now); break;
      case 8: outcomes.interrupt(now); break;
      default:
        outcomes.take_notify_writes();
        outcomes.take_finished_jobs();
        break;
    }

    for (size_t k = 0; k < kMacs.size(); ++k) {
      const std::optional<PhoneUpdate> phone = outcomes.phone(kMacs[k]);
      if (!phone || !followed[k].ordered) continue;
      if (phone->updated()) {
        FUZZ_CHECK(followed[k].earned_update);
        FUZZ_CHECK(!phone->target_version.empty());
        FUZZ_CHECK(phone->outcome == "updated to " + phone->target_version);
      }
      if (followed[k].final_outcome) {
        FUZZ_CHECK(phone->final() && phone->outcome == *followed[k].final_outcome);
      } else if (phone->final()) {
        followed[k].final_outcome = phone->outcome;
      }
    }
  }
  return 0;
}
