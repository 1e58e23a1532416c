// The cards as the engine keeps them: which cards broadcasts use, the
// Setting list's rows, the user's ticks and [Local] SkipCards, a pinned
// address, and the once-per-round failure reports.
#include "engine/card_settings.h"

#include "base/ini.h"
#include "base/ipv4.h"
#include "engine/settings_list.h"
#include "test_support.h"

#include "protocol/receive_worker.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <optional>

namespace durori {
namespace {

using durori::testing::TempDir;
using durori::testing::write_file;

NetworkCard card(const char* name, unsigned index, const char* address, int prefix) {
  return NetworkCard{name, index, inet_addr_win(address), prefix, {inet_addr_win(address)}};
}

TEST(CardNames, ParseAndJoin) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"eth0", {"eth0"}},
      {" eth0 , wlan0,", {"eth0", "wlan0"}},
      {"eth0,,eth0, ", {"eth0"}},
      {"Ethernet 2,WLAN", {"Ethernet 2", "WLAN"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_card_names(c.text), c.names) << c.text;
    EXPECT_EQ(parse_card_names(join_card_names(c.names)), c.names) << c.text;
  }
  EXPECT_EQ(card_data_text(card("eth0", 2, "10.41.0.1", 24), 8), "10.41.0.1/24  8 phones");
  EXPECT_EQ(card_data_text(card("eth0", 2, "10.41.0.1", 24), 1), "10.41.0.1/24  1 phone");
}

class CardSettingsTest : public ::testing::Test {
 protected:
  std::string ini() const { return dir_.file("durori.ini"); }
  CardSettings& settings() {
    if (!settings_) {
      settings_.emplace(ini(), [this] { return cards_; }, endpoint_, rows_);
      settings_->load();
      settings_->refresh_cards();
    }
    return *settings_;
  }
  std::vector<unsigned> broadcast_indexes() {
    SendCard out[CardSet::kMaxCards];
    size_t n = endpoint_.cards.broadcast_cards(out);
    std::vector<unsigned> indexes;
    for (size_t i = 0; i < n; ++i) indexes.push_back(out[i].index);
    return indexes;
  }

  TempDir dir_;
  std::vector<NetworkCard> cards_ = {card("eth0", 2, "10.41.0.1", 16), card("eth1", 3, "10.42.0.1", 16),
                                     card("wlan0", 4, "192.168.1.20", 24)};
  UdpEndpoint endpoint_;
  ListTable rows_{kSettingsColumnCount};
  std::optional<CardSettings> settings_;
};

TEST_F(CardSettingsTest, EveryCardIsUsedAndListedWithoutWritingTheIniFile) {
  settings();
  EXPECT_EQ(broadcast_indexes(), (std::vector<unsigned>{2, 3, 4}));
  ASSERT_EQ(rows_.row_count(), 3);
  EXPECT_EQ(rows_.cell_text(2, kSetColItem), "wlan0");
  EXPECT_EQ(rows_.cell_text(2, kSetColData), "192.168.1.20/24  0 phones");
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(rows_.is_checked(row));
  settings().take_user_ticks();
  EXPECT_FALSE(testing::file_exists(ini()));  // nothing changed: nothing written
}

TEST_F(CardSettingsTest, AUserTickIsStoredAndAppliedAndTheListFollowsTheCards) {
  endpoint_.phone_cards.remember("0A0000000001", 3);
  endpoint_.phone_cards.remember("0A0000000002", 3);
  settings();
  EXPECT_EQ(rows_.cell_text(1, kSetColData), "10.42.0.1/16  2 phones");
  rows_.set_check(0, false);  // as a click on eth0's box
  settings().take_user_ticks();
  EXPECT_EQ(ini_get_string(ini(), "Local", "SkipCards", "", 64), "eth0");
  EXPECT_EQ(broadcast_indexes(), (std::vector<unsigned>{3, 4}));
  rows_.set_check(2, false);
  settings().take_user_ticks();
  EXPECT_EQ(ini_get_string(ini(), "Local", "SkipCards", "", 64), "eth0,wlan0");
  rows_.set_check(0, true);
  settings().take_user_ticks();
  EXPECT_EQ(ini_get_string(ini(), "Local", "SkipCards", "", 64), "wlan0");

  // A card that goes away leaves the list; the choice stays for its return.
  cards_.pop_back();
  settings().refresh_cards();
  EXPECT_EQ(rows_.row_count(), 2);
  EXPECT_EQ(broadcast_indexes(), (std::vector<unsigned>{2, 3}));
  cards_.push_back(card("wlan0", 4, "192.168.1.20", 24));
  settings().refresh_cards();
  EXPECT_FALSE(rows_.is_checked(2));
  EXPECT_EQ(broadcast_indexes(), (std::vector<unsigned>{2, 3}));
}

TEST_F(CardSettingsTest, StoredSkipCardsAreReadAndEveryCardUntickedSendsNothing) {
  write_file(ini(), "[Local]\r\nSkipCards= eth1 ,wlan0\r\n");
  settings();
  EXPECT_EQ(broadcast_indexes(), (std::vector<unsigned>{2}));
  EXPECT_TRUE(rows_.is_checked(0));
  EXPECT_FALSE(rows_.is_checked(1));
  // What durori-cli --card drops: datagrams on a known card left out; the
  // loopback and unknown indexes are not "another card".
  EXPECT_FALSE(endpoint_.cards.is_left_out(2));
  EXPECT_TRUE(endpoint_.cards.is_left_out(3));
  EXPECT_FALSE(endpoint_.cards.is_left_out(0));
  EXPECT_FALSE(endpoint_.cards.is_left_out(1));
  EXPECT_FALSE(endpoint_.cards.is_left_out(99));
  rows_.set_check(0, false);
  settings().take_user_ticks();
  EXPECT_TRUE(broadcast_indexes().empty());
  EXPECT_EQ(settings().asked_cards_text(), "");
}

TEST(CardTick, APinnedAddressFixesEveryTick) {
  const NetworkCard eth0 = card("eth0", 2, "10.41.0.1", 16);
  struct Case {
    bool used, holds_pinned, pinned;
    CardTick tick;
  } cases[] = {
      // Without a pin: the tick is the card's use, and the user changes it.
      {true, true, false, {true, true}},
      {false, true, false, {false, true}},
      // With one: the pinned card ticked (also when SkipCards names it), the others unticked; none changes.
      {true, true, true, {true, false}},
      {false, true, true, {true, false}},
      {false, false, true, {false, false}},
  };
  for (const Case& c : cases) {
    const CardTick tick = card_tick(CardView{eth0, c.used, c.holds_pinned}, c.pinned);
    EXPECT_EQ(tick.ticked, c.tick.ticked) << c.used << c.holds_pinned << c.pinned;
    EXPECT_EQ(tick.changeable, c.tick.changeable) << c.used << c.holds_pinned << c.pinned;
  }
}

TEST_F(CardSettingsTest, APinnedAddressUsesOnlyItsCardAndGreysEveryTick) {
  // SkipCards names the pinned card: it is used all the same, and shown so.
  write_file(ini(), "[Local]\r\nSkipCards=eth1\r\n");
  endpoint_.cards.set_pinned_address(inet_addr_win("10.42.0.1"));
  settings();
  SendCard out[CardSet::kMaxCards];
  ASSERT_EQ(endpoint_.cards.broadcast_cards(out), 1u);
  EXPECT_EQ(out[0].index, 3u);
  EXPECT_EQ(out[0].source, inet_addr_win("10.42.0.1"));
  EXPECT_FALSE(rows_.is_checked(0));
  EXPECT_TRUE(rows_.is_checked(1));
  EXPECT_FALSE(settings().selectable("eth0"));
  EXPECT_FALSE(settings().selectable("eth1"));
  const std::string before = testing::read_file(ini());
  rows_.set_check(0, true);  // greyed boxes cannot change; a change that slips through goes back
  rows_.set_check(1, false);
  settings().take_user_ticks();
  EXPECT_FALSE(rows_.is_checked(0));
  EXPECT_TRUE(rows_.is_checked(1));
  EXPECT_EQ(testing::read_file(ini()), before);
  ASSERT_EQ(endpoint_.cards.broadcast_cards(out), 1u);
  EXPECT_EQ(settings().asked_cards_text(), "eth1 10.42.0.1/16");
  SendCard found;
  EXPECT_FALSE(endpoint_.cards.find(2, &found));  // replies stay on the pinned card
  EXPECT_TRUE(endpoint_.cards.find(3, &found));
  EXPECT_TRUE(endpoint_.cards.is_left_out(2));
  EXPECT_FALSE(endpoint_.cards.is_left_out(3));
}

TEST_F(CardSettingsTest, AFailureIsReportedOncePerCardAndRound) {
  settings();
  char label[96];
  EXPECT_TRUE(endpoint_.cards.first_failure(3, label, sizeof label));
  EXPECT_STREQ(label, "eth1 10.42.0.1");
  EXPECT_FALSE(endpoint_.cards.first_failure(3, label, sizeof label));
  EXPECT_TRUE(endpoint_.cards.first_failure(0, label, sizeof label));  // the routing table's choice
  EXPECT_STREQ(label, "");
  endpoint_.cards.new_report_round();
  EXPECT_TRUE(endpoint_.cards.first_failure(3, label, sizeof label));
}

TEST(PhoneCards, RememberForgetCountAndClear) {
  PhoneCards phones;
  phones.remember("0A0000000001", 2);
  phones.remember("0A0000000002", 2);
  phones.remember("0A0000000001", 3);  // heard on another card since
  EXPECT_EQ(phones.card_of("0A0000000001"), 3u);
  EXPECT_EQ(phones.count_on(2), 1);
  phones.remember("0A0000000002", 0);  // heard where no card is known
  EXPECT_EQ(phones.card_of("0A0000000002"), 0u);
  EXPECT_EQ(phones.card_of(""), 0u);
  phones.forget("0A0000000001");
  EXPECT_EQ(phones.card_of("0A0000000001"), 0u);
  EXPECT_EQ(phones.count_on(3), 0);
  phones.remember("0A0000000003", 2);
  phones.clear();
  EXPECT_EQ(phones.card_of("0A0000000003"), 0u);
  EXPECT_EQ(phones.count_on(2), 0);
}

// A flood of ever-new MACs: each phone's card leaves with the row the full
// device table pushes out, so the memory holds the table's phones only.
TEST(PhoneCards, APhonesCardLeavesWithItsRow) {
  DeviceTable devices;
  UdpEndpoint endpoint;
  char reply[kReplyBufferSize];
  std::string first_left;
  for (int i = 0; i < kListRowCap + 300; ++i) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "0B%010d", i);
    const std::string datagram = std::string("[broadcast]mac=") + mac + ";";
    DatagramReply out = handle_datagram(devices, nullptr, datagram.c_str(), Ipv4Endpoint{}, reply);
    if (out.left_mac[0] != '\0') {
      if (first_left.empty()) first_left = out.left_mac;
      endpoint.phone_cards.forget(out.left_mac);
    }
    endpoint.phone_cards.remember(mac, 2);
  }
  EXPECT_EQ(first_left, "0B0000000000");
  EXPECT_EQ(devices.list().row_count(), kListRowCap);
  EXPECT_EQ(endpoint.phone_cards.size(), static_cast<size_t>(kListRowCap));
  EXPECT_EQ(endpoint.phone_cards.count_on(2), kListRowCap);
  EXPECT_EQ(endpoint.phone_cards.card_of("0B0000000000"), 0u);
}

}  // namespace
}  // namespace durori
