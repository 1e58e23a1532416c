// The network cards in the engine: which cards discovery and broadcast
// orders use, and how the Setting tab shows them. At each scan the cards are
// listed afresh (through a replaceable source, so tests never see the host's
// cards) and handed to the endpoint; the Setting list gets one row per card
// (tick: used; "Item": its name; "Data": address/prefix and the phones heard
// through it). A tick the user changes in that list leaves the card out of
// (or takes it back into) discovery and broadcast orders, and is stored as
// [Local] SkipCards (card names, comma-separated), written only once the
// user changes a tick. With [Local] IP pinned, only the card holding that
// address is used: it shows ticked and the others unticked, and no tick can
// be changed (card_tick), in either window.
//
// Runs on the thread that drives the schedule (the GUI thread).
#pragma once

#include "base/list_table.h"
#include "platform/network_cards.h"
#include "protocol/udp_endpoint.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace durori {

using CardSource = std::function<std::vector<NetworkCard>()>;

// "eth0,wlan0" <-> {"eth0", "wlan0"}; blanks around names are dropped.
std::vector<std::string> parse_card_names(const std::string& text);
std::string join_card_names(const std::vector<std::string>& names);

// "10.41.0.1/24  8 phones".
std::string card_data_text(const NetworkCard& card, int phones);

// How the Setting list shows a card's tick.
struct CardTick {
  bool ticked = false;
  bool changeable = true;
};
// Without a pinned address a card is ticked when discovery uses it, and the
// user may change the tick. With [Local] IP pinned (address_pinned) the card
// that holds the address is ticked and every other card unticked, and no
// tick can be changed: the pinned card is used whatever [Local] SkipCards
// says, and the others never are.
CardTick card_tick(const CardView& view, bool address_pinned);

class CardSettings {
 public:
  CardSettings(std::string ini_path, CardSource source, UdpEndpoint& endpoint, ListTable& rows);

  // Reads [Local] SkipCards (never writes it; the override instead, when
  // one is set) and lists the cards once.
  void load();
  // Cards to leave out, given by the caller instead of the INI file.
  void set_skipped_override(std::vector<std::string> names) { skipped_override_ = std::move(names); }
  // Lists the cards afresh (at each scan), then refreshes the rows.
  void refresh_cards();
  // Takes a tick the user changed in the Setting list, if any: updates the
  // cards left out and writes [Local] SkipCards. Cheap; call every tick.
  void take_user_ticks();
  // Rewrites the rows from the cards and the phones heard through them.
  void refresh_rows();

  // Whether the tick of the card of that name may be changed (false for
  // every card while an address is pinned), as of the last refresh of the
  // rows.
  bool selectable(std::string_view name) const;
  // The cards discovery asks, as "eth0 10.41.0.1/24, eth1 10.42.0.1/24".
  std::string asked_cards_text() const;

 private:
  std::string ini_path_;
  CardSource source_;
  UdpEndpoint& endpoint_;
  ListTable& rows_;
  // The rows as last written: a tick that differs is the user's.
  struct ShownCard {
    std::string name;
    bool used = false;
    bool selectable = true;
  };
  std::vector<ShownCard> shown_;
  std::optional<std::vector<std::string>> skipped_override_;
};

}  // namespace durori
