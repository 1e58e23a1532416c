// Builds the list of phones from the command-line settings and an optional
// profile: built-in defaults, then options that set an attribute for every
// phone, then the model and version lists that cycle by index, then the
// profile's per-phone entries, then the per-phone acknowledgement and fault
// overrides.
//
// Attribute texts may hold placeholders that are filled per phone: {i} the
// index from 0, {n} the index from 1, {ip} the phone's address, {mac} its
// MAC. The profile is a JSON array of objects; entry k applies to phone k,
// or to phone "index" when the entry has that key; its other keys are the
// announcement keys (tc, ip, webport, mask, gate, mac, host, model, version,
// pcb, rom, logo, phone, type, uname, svr, reg, tON), "ack" and "fault". An empty
// text leaves that field out of the announcement. Pure; no state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "phone.h"
#include "phone_attributes.h"

namespace durori::phonesim {

inline constexpr int kMaxPhones = 1024;

struct FleetPlan {
  int phones = 0;  // 0: one per profile entry, or 1 without a profile
  std::string first_address = "10.231.1.1";
  std::string mac_base = "0A1B2C000001";
  std::array<std::optional<std::string>, kFieldCount> attributes;  // set for every phone
  std::vector<std::string> models;    // cycled by index
  std::vector<std::string> versions;  // cycled by index
  std::string ack = "seq";
  std::vector<int> never_ack;         // indexes of phones that never acknowledge
  std::vector<std::string> faults;    // "INDEX=KIND" (see parse_fault), one per phone that fails its update
  std::string profile_json;           // the profile's text, empty for none
};

// The built-in attribute texts, placeholders included.
std::array<std::string, kFieldCount> default_attributes();

struct FleetBuild {
  std::vector<PhoneSetup> phones;
  std::vector<std::string> warnings;
  std::string error;  // empty on success
};
FleetBuild build_fleet(const FleetPlan& plan);

// Fills {i}, {n}, {ip} and {mac}; other text is kept as it stands.
std::string expand_placeholders(const std::string& text, int index, const std::string& ip,
                                const std::string& mac);

}  // namespace durori::phonesim
