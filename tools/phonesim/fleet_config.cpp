/*
 * Turns a FleetPlan into per-phone setups, with the first problem found as an error text and
 * non-fatal problems as warnings. build_fleet first checks the first address, the MAC base and the
 * acknowledgement mode, reads the optional profile into entries keyed by phone index, works out
 * the phone count, and checks the never-ack indexes and the fault overrides before it builds any
 * phone. Each phone then starts from the defaults plus the plan-wide attributes, then takes its
 * cycled model and version, its profile entry, and finally the fault and never-ack overrides, in
 * that order. Placeholders are filled in last, MAC first. The helpers here return an empty string
 * on success.
 */
#include "fleet_config.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "address_plan.h"

namespace durori::phonesim {
namespace {

using Json = nlohmann::json;

// One phone's overrides from the profile.
struct ProfileEntry {
  // Only keys that field_for_key recognises end up here; "index", "ack" and "fault" are handled
  // apart.
  std::map<Field, std::string> fields;
  // Kept as raw text and parsed only in build_fleet, so a bad mode or fault is reported against
  // the phone index rather than the profile position.
  std::optional<std::string> ack;
  std::optional<std::string> fault;
};

// Shown in error texts only; parse_fault alone decides which kinds are accepted.
constexpr char kFaultKinds[] = "none, stall:N, no-answer, old-version or no-return";

// "INDEX=KIND" into the fault map; returns an error text.
std::string read_fault_override(const std::string& text, int count, std::map<int, PhoneFault>& faults) {
  const size_t equals = text.find('=');
  const std::string where = "fault \"" + text + "\"";
  // equals == 0 rejects an empty index such as "=stall:3".
  if (equals == std::string::npos || equals == 0) return where + " is not INDEX=KIND";
  int index = -1;
  const std::string number = text.substr(0, equals);
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
  // from_chars must use up every character before '=': "3x=no-answer" stops at 'x' and is
  // rejected, "+3" fails outright, while "-1" parses and is then caught by the range check.
  if (ec != std::errc{} || end != number.data() + number.size()) return where + " is not INDEX=KIND";
  // With count 10, "10=no-answer" is rejected because indexes run from 0 to 9.
  if (index < 0 || index >= count) {
    return where + " names phone " + number + " of a fleet of " + std::to_string(count);
  }
  const auto fault = parse_fault(std::string_view(text).substr(equals + 1));
  if (!fault) return where + ": the kind is not " + kFaultKinds;
  // A second override for the same phone is an error rather than the last one winning.
  if (faults.count(index) != 0) return where + ": phone " + number + " is given two faults";
  faults[index] = *fault;
  return {};
}

// Any ';' or byte below 0x20 makes a value unsendable; the cast to unsigned char keeps bytes from
// 0x80 upwards from reading as negative and being rejected.
bool is_sendable(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    return c == ';' || static_cast<unsigned char>(c) < 0x20;
  });
}

// Strings are returned as they are and integers as decimal text, so 80 becomes "80"; floats,
// booleans, null, arrays and objects set ok to false.
std::string json_text(const Json& value, bool& ok) {
  ok = true;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  ok = false;
  return {};
}

// Reads the profile into entries by phone index; returns an error text.
std::string read_profile(const std::string& text, std::map<int, ProfileEntry>& entries) {
  // Parsing with exceptions off makes invalid JSON come back as a discarded value instead of
  // throwing.
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return "the profile is not valid JSON";
  if (!root.is_array()) return "the profile must be a JSON array of objects";
  for (size_t position = 0; position < root.size(); ++position) {
    const Json& item = root[position];
    const std::string where = "profile entry " + std::to_string(position);
    if (!item.is_object()) return where + " is not an object";
    // Without an "index" key the entry applies to the phone at its array position.
    int index = static_cast<int>(position);
    if (const auto it = item.find("index"); it != item.end()) {
      if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() >= kMaxPhones) {
        return where + ": \"index\" must be a whole number from 0 to " + std::to_string(kMaxPhones - 1);
      }
      index = static_cast<int>(it->get<long long>());
    }
    // The check is on the final index, so [{"index":1},{}] fails: the second entry defaults to
    // position 1, which the first entry has already taken.
    if (entries.count(index) != 0) return where + ": phone " + std::to_string(index) + " is given twice";
    // The entry is created even for an empty object, so {} still counts when the phone count is
    // worked out from the highest index.
    ProfileEntry& entry = entries[index];
    for (const auto& [key, value] : item.items()) {
      if (key == "index") continue;
      bool ok = false;
      const std::string text = json_text(value, ok);
      // The type is checked before the key name, so an unknown key with a non-text value is
      // reported as a type error, not as an unknown key.
      if (!ok) return where + ": \"" + key + "\" must be a string or a whole number";
      if (key == "ack") {
        entry.ack = text;
      } else if (key == "fault") {
        entry.fault = text;
      } else if (const auto field = field_for_key(key)) {
        entry.fields[*field] = text;
      } else {
        return where + ": unknown key \"" + key + "\"";
      }
    }
  }
  return {};
}

}  // namespace

// Entries with {ip}, {mac} or {n} are filled in per phone by expand_placeholders inside
// build_fleet.
std::array<std::string, kFieldCount> default_attributes() {
  std::array<std::string, kFieldCount> values;
  // Indexes the array by the Field's enumerator value, so the array order follows the enum.
  auto set = [&values](Field field, const char* text) { values[static_cast<size_t>(field)] = text; };
  set(Field::Tc, "0");
  set(Field::Ip, "{ip}");
  set(Field::WebPort, "80");
  set(Field::Mask, "255.255.0.0");
  set(Field::Gate, "10.231.0.1");
  set(Field::Mac, "{mac}");
  set(Field::Host, "phone{n}");
  set(Field::Model, "T21");
  set(Field::Version, "1.0.0");
  set(Field::Pcb, "A1");
  set(Field::Rom, "R1");
  set(Field::Logo, "0");
  set(Field::Phone, "2");
  set(Field::Type, "SIP");
  set(Field::Uname, "user{n}");
  set(Field::Svr, "10.231.0.1");
  set(Field::Reg, "1");
  set(Field::TimeOn, "3600");
  return values;
}

// Scans left to right and replaces at most one placeholder at each position, copying every other
// byte one at a time; the output is not scanned again. For index 4, "phone{n}" becomes "phone5".
// Near the end of the text, substr on the view is clamped and never throws.
std::string expand_placeholders(const std::string& text, int index, const std::string& ip,
                                const std::string& mac) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const std::string_view rest(text.data() + i, text.size() - i);
    if (rest.substr(0, 3) == "{i}") {
      out += std::to_string(index);
      i += 3;
    } else if (rest.substr(0, 3) == "{n}") {
      out += std::to_string(index + 1);
      i += 3;
    } else if (rest.substr(0, 4) == "{ip}") {
      out += ip;
      i += 4;
    } else if (rest.substr(0, 5) == "{mac}") {
      out += mac;
      i += 5;
    } else {
      out += text[i++];
    }
  }
  return out;
}

FleetBuild build_fleet(const FleetPlan& plan) {
  FleetBuild build;
  const auto first = parse_ipv4(plan.first_address);
  // The first address must parse and must have an alias slot; otherwise no phone can be placed.
  if (!first || !alias_slot(*first)) {
    build.error = "first address \"" + plan.first_address +
                  "\" is not a phone address of the lab (a.b.c.d with c from 1 and d from 1 to 250)";
    return build;
  }
  const auto mac_base = parse_mac(plan.mac_base);
  if (!mac_base) {
    build.error = "MAC base \"" + plan.mac_base + "\" is not twelve hexadecimal digits";
    return build;
  }
  // This mode applies to every phone unless its profile entry or never-ack overrides it.
  const auto base_ack = parse_ack_mode(plan.ack);
  if (!base_ack) {
    build.error = "acknowledgement mode \"" + plan.ack + "\" is not seq, negated, never or after:K";
    return build;
  }
  std::map<int, ProfileEntry> profile;
  if (!plan.profile_json.empty()) {
    if (std::string error = read_profile(plan.profile_json, profile); !error.empty()) {
      build.error = error;
      return build;
    }
  }
  int count = plan.phones;
  // The count comes from the highest profile index, not from the number of entries: a single entry
  // with "index":7 gives 8 phones.
  if (count == 0) count = profile.empty() ? 1 : profile.rbegin()->first + 1;
  if (count < 1 || count > kMaxPhones) {
    build.error = "the fleet must have 1 to " + std::to_string(kMaxPhones) + " phones";
    return build;
  }
  // This can only fail when the phone count was given explicitly; a derived count always covers
  // the highest index.
  if (!profile.empty() && profile.rbegin()->first >= count) {
    build.error = "the profile names phone " + std::to_string(profile.rbegin()->first) + " of a fleet of " +
                  std::to_string(count);
    return build;
  }
  // Checking the last index is enough for the loop below to dereference phone_address for every
  // index without a further check.
  if (!phone_address(*first, count - 1)) {
    build.error = "a fleet of " + std::to_string(count) + " phones from " + plan.first_address +
                  " runs past the last lab address";
    return build;
  }
  // never-ack indexes are checked here, before any phone is built, so the loop below does no range
  // check of its own.
  for (const int index : plan.never_ack) {
    if (index < 0 || index >= count) {
      build.error = "never-ack names phone " + std::to_string(index) + " of a fleet of " + std::to_string(count);
      return build;
    }
  }

  std::map<int, PhoneFault> faults;
  for (const std::string& text : plan.faults) {
    if (std::string error = read_fault_override(text, count, faults); !error.empty()) {
      build.error = error;
      return build;
    }
  }

  std::array<std::string, kFieldCount> common = default_attributes();
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (plan.attributes[i]) common[i] = *plan.attributes[i];
  }
  std::set<std::string> macs_seen;
  for (int index = 0; index < count; ++index) {
    PhoneSetup setup;
    setup.index = index;
    setup.address = *phone_address(*first, index);
    setup.attributes.fields = common;
    setup.attributes.ack = *base_ack;
    PhoneAttributes& attributes = setup.attributes;
    // The lists cycle: with models T21,T23, phone 2 gets T21 again. A profile entry applied below
    // can still override the value.
    if (!plan.models.empty()) attributes[Field::Model] = plan.models[index % plan.models.size()];
    if (!plan.versions.empty()) attributes[Field::Version] = plan.versions[index % plan.versions.size()];
    const std::string where = "phone " + std::to_string(index);
    if (const auto it = profile.find(index); it != profile.end()) {
      for (const auto& [field, text] : it->second.fields) attributes[field] = text;
      if (it->second.ack) {
        const auto mode = parse_ack_mode(*it->second.ack);
        if (!mode) {
          build.error = where + ": acknowledgement mode \"" + *it->second.ack + "\" is not seq, negated, never or after:K";
          return build;
        }
        attributes.ack = *mode;
      }
      if (it->second.fault) {
        const auto fault = parse_fault(*it->second.fault);
        if (!fault) {
          build.error = where + ": fault \"" + *it->second.fault + "\" is not " + kFaultKinds;
          return build;
        }
        attributes.fault = *fault;
      }
    }
    // A command-line fault replaces any fault from the profile for the same phone.
    if (const auto it = faults.find(index); it != faults.end()) attributes.fault = it->second;
    // never-ack wins over both the plan-wide mode and the profile's "ack".
    if (std::find(plan.never_ack.begin(), plan.never_ack.end(), index) != plan.never_ack.end()) {
      attributes.ack = AckMode{AckKind::Never, 1};
    }
    const std::string ip = format_ipv4(setup.address);
    // The MAC is filled in first, using the generated MAC for this index, so the {mac} placeholder
    // in every other field expands to this phone's final MAC text.
    attributes[Field::Mac] = expand_placeholders(attributes[Field::Mac], index, ip, phone_mac(*mac_base, index));
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (static_cast<Field>(i) == Field::Mac) continue;
      attributes.fields[i] = expand_placeholders(attributes.fields[i], index, ip, attributes[Field::Mac]);
    }
    // Checked after the placeholders are filled in, so text brought in by a placeholder is checked
    // too.
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (!is_sendable(attributes.fields[i])) {
        build.error = where + ": " + std::string(kFieldKeys[i]) + " holds ';' or a control byte, which no announcement can carry";
        return build;
      }
    }
    const std::string& mac = attributes[Field::Mac];
    // A repeated MAC is only a warning; the phone is still built.
    if (!macs_seen.insert(mac).second) {
      build.warnings.push_back(where + " shares the MAC \"" + mac + "\" with an earlier phone");
    }
    // Also only a warning: the phone is kept even though its MAC is short.
    if (mac.size() < 12) {
      build.warnings.push_back(where + ": MAC \"" + mac + "\" is shorter than 12 characters; the tool ignores its answers");
    }
    build.phones.push_back(std::move(setup));
  }
  return build;
}

}  // namespace durori::phonesim
