/*
 * Turns the parsed command-line settings and an optional INI file into what a run needs: the bind
 * address and port, the cards left out of broadcasts, the update time limits and the firmware
 * folder. A command-line option always takes precedence over the INI value, and the INI file is
 * consulted only when ini_path is non-empty. `card_unused_reason` gives the first reason, in a
 * fixed order, why discovery skips a card.
 */
#include "cli/cli_settings.h"

#include "base/ini.h"
#include "base/ipv4.h"
#include "engine/card_settings.h"
#include "engine/program_places.h"
#include "platform/program_path.h"

#include <algorithm>
#include <cstdlib>

namespace durori::cli {
namespace {

// The leading run of digits and dots, at most 15 characters, as the window
// reads [Local] IP.
uint32_t read_ip(const std::string& ini) {
  std::string text = ini_get_string(ini, "Local", "IP", "", 32);
  size_t n = 0;
  while (n < text.size() && n < 15 && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
  text.resize(n);
  // An empty result returns 0 without being parsed.
  return text.empty() ? 0 : inet_addr_win(text.c_str());
}


}  // namespace

BindSettings bind_settings(const CliSettings& settings) {
  BindSettings bind;
  if (!settings.ini_path.empty()) {
    bind.address = read_ip(settings.ini_path);
    // Port comes from the file only when a file is named. Without one, it keeps the BindSettings
    // default unless --port gives it.
    bind.port = ini_get_int(settings.ini_path, "Local", "Port", 0);
  }
  // A --port given explicitly wins even when it is 0, because the optional is tested for presence,
  // not value.
  if (settings.port) bind.port = *settings.port;
  return bind;
}

std::vector<std::string> skipped_cards(const CliSettings& settings, const std::vector<NetworkCard>& cards,
                                       std::string* problem) {
  // Without --card, the INI's SkipCards list decides, and `problem` is left untouched.
  if (settings.cards.empty()) {
    if (settings.ini_path.empty()) return {};
    return parse_card_names(ini_get_string(settings.ini_path, "Local", "SkipCards", "", 1024));
  }
  std::vector<std::string> chosen;
  for (const std::string& wanted : settings.cards) {
    // Each --card value may be a name or an address. Only a nonzero parse result is compared with
    // the card's addresses, so a result of 0 can match by name only.
    const uint32_t address = inet_addr_win(wanted.c_str());
    auto card = std::find_if(cards.begin(), cards.end(), [&](const NetworkCard& c) {
      return c.name == wanted ||
             (address != 0 && std::find(c.addresses.begin(), c.addresses.end(), address) != c.addresses.end());
    });
    // One unmatched --card aborts the whole choice. The empty return is indistinguishable from
    // "skip nothing", so callers must check `problem`, which must point at a string.
    if (card == cards.end()) {
      *problem = "no usable network card is called or holds '" + wanted + "' (cards: " + card_list_text(cards) + ")";
      return {};
    }
    chosen.push_back(card->name);
  }
  std::vector<std::string> skipped;
  // The result keeps the order of `cards`, and naming one card twice still keeps it only once out
  // of the skipped list.
  for (const NetworkCard& card : cards) {
    if (std::find(chosen.begin(), chosen.end(), card.name) == chosen.end()) skipped.push_back(card.name);
  }
  return skipped;
}

std::string card_list_text(const std::vector<NetworkCard>& cards) {
  std::string text;
  for (const NetworkCard& card : cards) {
    if (!text.empty()) text += ", ";
    text += card.name + " " + addr_to_text(card.address);
  }
  return text.empty() ? "none" : text;
}

namespace {

double seconds_of(const std::optional<double>& option, const std::string& ini, const char* key, int fallback,
                  std::vector<std::string>* problems) {
  // An option value is used as given, with no range check.
  if (option) return *option;
  std::string problem;
  const int seconds = read_update_seconds(ini, key, fallback, &problem);
  // The INI path is appended so the message says which file held the bad value. A null `problems`
  // drops the message but still returns the default.
  if (!problem.empty() && problems != nullptr) problems->push_back(problem + " (" + ini + ")");
  return seconds;
}

}  // namespace

double verify_seconds(const CliSettings& settings, std::vector<std::string>* problems) {
  return seconds_of(settings.verify_seconds, settings.ini_path, "VerifySeconds", 300, problems);
}

double stall_seconds(const CliSettings& settings, std::vector<std::string>* problems) {
  return seconds_of(settings.stall_seconds, settings.ini_path, "StallSeconds", 60, problems);
}

std::string firmware_folder(const CliSettings& settings) {
  // No --firmware: the folder comes from the places derived from this program's own path.
  if (settings.firmware_dir.empty()) return program_places(program_file_path()).firmware_dir;
  std::string folder = settings.firmware_dir;
  // `back()` is reached only for a non-empty string. "fw" becomes "fw/", "fw/" stays as is.
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string card_unused_reason(const CardReport& report, bool skipped) {
  // The checks run in this order and the first hit wins, so a down loopback card reports
  // "loopback", and a skipped card that is down reports "down".
  if (report.loopback) return "loopback";
  if (!report.up) return "down";
  if (!report.broadcast) return "no broadcast";
  // A card index of 0 is treated like having no address.
  if (report.card.addresses.empty() || report.card.index == 0) return "no IPv4 address";
  if (skipped) return "skipped";
  return "";
}

}  // namespace durori::cli
