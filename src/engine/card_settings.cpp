/*
 * Keeps three things in step: the endpoint's card list, the Setting list's rows and [Local]
 * SkipCards. load() sets the skipped names, from the override or the INI file, and lists the
 * cards. refresh_cards() first takes any tick the user changed, then lists the cards afresh and
 * rewrites the rows. refresh_rows() records in shown_ what each row was last given, and
 * take_user_ticks() treats a row whose tick differs from that record as the user's change, so it
 * relies on shown_ still matching the rows it was written to.
 */
#include "engine/card_settings.h"

#include "base/ini.h"
#include "base/ipv4.h"
#include "engine/settings_list.h"

#include <algorithm>

namespace durori {
namespace {

constexpr char kSection[] = "Local";
constexpr char kSkipCardsKey[] = "SkipCards";

// Only spaces and tabs count as blanks; an all-blank piece gives an empty string.
std::string trimmed(std::string text) {
  const char* blanks = " \t";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> parse_card_names(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  // The <= makes the piece after the last comma be read too: for "a," start reaches 2, the empty
  // last piece is read and dropped, and start becomes 3. Empty pieces and repeats are dropped,
  // first occurrences kept in order, so " a,,b,a " gives {"a", "b"} and empty text gives {}.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string name = trimmed(text.substr(start, comma - start));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    start = comma + 1;
  }
  return names;
}

std::string join_card_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

// Only exactly 1 takes the singular: 0 phones reads "0 phones".
std::string card_data_text(const NetworkCard& card, int phones) {
  return addr_to_text(card.address) + "/" + std::to_string(card.prefix_length) + "  " + std::to_string(phones) +
         (phones == 1 ? " phone" : " phones");
}

CardTick card_tick(const CardView& view, bool address_pinned) {
  if (!address_pinned) return CardTick{view.used, true};
  return CardTick{view.selectable, false};  // selectable: the card holds the pinned address
}

CardSettings::CardSettings(std::string ini_path, CardSource source, UdpEndpoint& endpoint, ListTable& rows)
    : ini_path_(std::move(ini_path)), source_(std::move(source)), endpoint_(endpoint), rows_(rows) {}

void CardSettings::load() {
  // The override, once set, wins over the INI file; a missing key reads as "" and so skips no
  // card.
  endpoint_.cards.set_skipped(skipped_override_ ? *skipped_override_
                                                : parse_card_names(ini_get_string(ini_path_, kSection, kSkipCardsKey, "", 1024)));
  if (source_) endpoint_.cards.update(source_());
}

void CardSettings::refresh_cards() {
  // Ticks are taken before the cards are listed anew, so a change is matched against the rows it
  // was made on, before refresh_rows() replaces shown_.
  take_user_ticks();
  if (source_) endpoint_.cards.update(source_());
  refresh_rows();
}

void CardSettings::take_user_ticks() {
  std::vector<std::string> skipped;
  bool changed = false;
  bool restore = false;  // a tick that cannot be changed was changed: it goes back
  rows_.locked([&](const ListRows& rows) {
    // Only rows that both exist and have a record are compared; a row whose name no longer matches
    // its record shows another card and is not taken as a user change.
    for (int row = 0; row < rows.row_count() && row < static_cast<int>(shown_.size()); ++row) {
      const ShownCard& shown = shown_[static_cast<size_t>(row)];
      if (rows.cell(row, kSetColItem) != shown.name || rows.is_checked(row) == shown.used) continue;
      // A changed tick on a card that cannot be changed is not stored; restore makes
      // refresh_rows() write the recorded tick back.
      if (!shown.selectable) {
        restore = true;
        continue;
      }
      // The current skipped list is copied at the first real change only, so every changed row in
      // one pass is applied to the same copy.
      if (!changed) skipped = endpoint_.cards.skipped();
      changed = true;
      auto at = std::find(skipped.begin(), skipped.end(), shown.name);
      // Ticking takes the name out of the skipped list, unticking adds it once: skipped {eth1},
      // with eth1 ticked and wlan0 unticked by the user, becomes {wlan0}.
      if (rows.is_checked(row) && at != skipped.end()) skipped.erase(at);
      if (!rows.is_checked(row) && at == skipped.end()) skipped.push_back(shown.name);
    }
  });
  // Without a real change nothing is written, so a user who never changes a tick leaves SkipCards
  // as it was.
  if (!changed) {
    if (restore) refresh_rows();
    return;
  }
  endpoint_.cards.set_skipped(skipped);
  // The rows are rewritten after the write so shown_ matches the new ticks, and any restored tick
  // in the same pass is put back too.
  ini_write_string(ini_path_, kSection, kSkipCardsKey, join_card_names(skipped).c_str());
  refresh_rows();
}

void CardSettings::refresh_rows() {
  std::vector<CardView> cards = endpoint_.cards.snapshot();
  // A pinned address of 0 counts as no pin.
  const bool pinned = endpoint_.cards.pinned_address() != 0;
  // shown_ is rebuilt before the rows, one record per card in snapshot order, so record i
  // describes row i.
  shown_.clear();
  for (const CardView& view : cards) {
    const CardTick tick = card_tick(view, pinned);
    shown_.push_back(ShownCard{view.card.name, tick.ticked, tick.changeable});
  }
  rows_.locked([&](ListRows& rows) {
    while (rows.row_count() > static_cast<int>(cards.size())) rows.delete_row(rows.row_count() - 1);
    for (size_t i = 0; i < cards.size(); ++i) {
      const int row = static_cast<int>(i);
      if (row >= rows.row_count()) rows.add_row();
      const CardView& view = cards[i];
      const bool ticked = shown_[i].used;
      const std::string data = card_data_text(view.card, endpoint_.phone_cards.count_on(view.card.index));
      if (rows.cell(row, kSetColItem) != view.card.name) rows.set_cell(row, kSetColItem, view.card.name);
      if (rows.cell(row, kSetColData) != data) rows.set_cell(row, kSetColData, data);
      if (rows.is_checked(row) != ticked) rows.set_check(row, ticked);
    }
  });
}

// A name not seen at the last refresh counts as selectable.
bool CardSettings::selectable(std::string_view name) const {
  for (const ShownCard& shown : shown_) {
    if (shown.name == name) return shown.selectable;
  }
  return true;
}

std::string CardSettings::asked_cards_text() const {
  std::string text;
  // Only cards the endpoint marks used are listed; the text is empty when none is.
  for (const CardView& view : endpoint_.cards.snapshot()) {
    if (!view.used) continue;
    if (!text.empty()) text += ", ";
    text += view.card.name + " " + addr_to_text(view.card.address) + "/" + std::to_string(view.card.prefix_length);
  }
  return text;
}

}  // namespace durori
