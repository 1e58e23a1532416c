#include "engine/settings.h"

#include "base/ini.h"
#include "base/ini_settings.h"
#include "base/ipv4.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace durori {
namespace {

using durori::testing::read_file;
using durori::testing::TempDir;
using durori::testing::write_file;

class SettingsTest : public ::testing::Test {
 protected:
  std::string ini() const { return dir_.file("durori.ini"); }
  void given(const std::string& text) { write_file(ini(), text); }
  std::string value(const char* section, const char* key) {
    return ini_get_string(ini(), section, key, "<none>", 260);
  }

  TempDir dir_;
};

TEST_F(SettingsTest, PlacementDefaultsPassWithoutAFile) {
  // Without a file, the placement defaults to 100, 100, 480 by 360, and nothing is created.
  std::optional<WindowPlacement> p = load_window_placement(ini());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 100);
  EXPECT_EQ(p->y, 100);
  EXPECT_EQ(p->width, 480);
  EXPECT_EQ(p->height, 360);
  EXPECT_FALSE(durori::testing::file_exists(ini()));
}

// Each limit of the test, on both sides; a rejected placement writes nothing
// (the window saves its own once it is shown).
TEST_F(SettingsTest, StoredPlacementIsTakenOnlyWithinTheLimits) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"[Window]\nXpos=1\nYpos=1\nWidth=120\nHeight=90\n", true},
      {"[Window]\nXpos=0\nYpos=1\nWidth=120\nHeight=90\n", false},
      {"[Window]\nXpos=1\nYpos=0\nWidth=120\nHeight=90\n", false},
      {"[Window]\nXpos=10\nYpos=20\nWidth=100\nHeight=300\n", false},
      {"[Window]\nXpos=1\nYpos=1\nWidth=120\nHeight=89\n", false},
  };
  for (const auto& c : cases) {
    given(c.text);
    std::optional<WindowPlacement> p = load_window_placement(ini());
    EXPECT_EQ(p.has_value(), c.taken) << c.text;
    if (p) {
      EXPECT_EQ(p->x, 1);
      EXPECT_EQ(p->width, 120);
    }
    EXPECT_EQ(read_file(ini()), c.text);
  }
}

TEST_F(SettingsTest, WindowAtTheScreenEdgeKeepsTheStoredValues) {
  const std::string text = "[Window]\nXpos=10\nYpos=20\nWidth=100\nHeight=300\n";
  given(text);
  // A position with X or Y at 0 is not saved at all, and the file is left as it was.
  save_window_placement(ini(), {0, 40, 640, 480});
  save_window_placement(ini(), {50, 0, 640, 480});
  EXPECT_EQ(read_file(ini()), text);
  // Once both coordinates are positive, all four values are written.
  save_window_placement(ini(), {30, 40, 640, 480});
  EXPECT_EQ(read_file(ini()), "[Window]\nXpos=30\nYpos=40\nWidth=640\nHeight=480\n");
}

TEST_F(SettingsTest, SizeAloneKeepsTheStoredPosition) {
  given("[Window]\nXpos=10\nYpos=20\nWidth=100\nHeight=300\n");
  save_window_size(ini(), 800, 600);
  EXPECT_EQ(read_file(ini()), "[Window]\nXpos=10\nYpos=20\nWidth=800\nHeight=600\n");
  // A size of 0 by 0 is ignored.
  save_window_size(ini(), 0, 0);
  EXPECT_EQ(read_file(ini()), "[Window]\nXpos=10\nYpos=20\nWidth=800\nHeight=600\n");
}

TEST_F(SettingsTest, SavedPlacementUsesDecimalText) {
  save_window_placement(ini(), {7, 8, 1024, 768});
  // The parsed file's second entry is the Window section.
  EXPECT_EQ(ini_parse(read_file(ini())).at(1).name, "Window");
  EXPECT_EQ(value("Window", "Xpos"), "7");
  EXPECT_EQ(value("Window", "Height"), "768");
}

TEST_F(SettingsTest, LocalIpTakesTheLeadingDigitsAndDots) {
  struct Case {
    const char* text;
    const char* address;  // nullptr: 0
  } cases[] = {
      {"192.168.1.20x", "192.168.1.20"},
      {"192.168.1.20 ; office", "192.168.1.20"},
      {"abc", nullptr},
      {"0", nullptr},
      {" 10.0.0.1", "10.0.0.1"},                  // the reader drops the blank
      {"10.0.0.1.5.6.7.8.9", "255.255.255.255"},  // five parts: inet_addr's error value
      {"999.1.1.1", "255.255.255.255"},           // so binding fails and says so
  };
  for (const Case& c : cases) {
    given(std::string("[Local]\nIP=") + c.text + "\n");
    // The expected value comes from inet_addr_win, with 0 when no address is expected.
    const uint32_t expected = c.address ? inet_addr_win(c.address) : 0;
    EXPECT_EQ(read_local_ip(ini()), expected) << c.text;
  }
}

TEST_F(SettingsTest, MissingLocalSectionIsWrittenWithZeros) {
  given("[Window]\r\nXpos=5\r\n");
  EXPECT_EQ(read_local_ip(ini()), 0u);
  EXPECT_EQ(read_local_port(ini()), 0);
  // The missing section is appended after the existing text, using the file's CRLF line ends.
  EXPECT_EQ(read_file(ini()), "[Window]\r\nXpos=5\r\n[Local]\r\nIP=0\r\nPort=0\r\n");
}

TEST_F(SettingsTest, LocalPortReadLikeAtoi) {
  struct Case {
    const char* text;
    int port;
  } cases[] = {{"10000", 10000}, {"+77x", 77}, {"-3", -3}, {"port", 0}, {"99999999999", 2147483647}};
  for (const Case& c : cases) {
    given(std::string("[Local]\nPort=") + c.text + "\n");
    EXPECT_EQ(read_local_port(ini()), c.port) << c.text;
    EXPECT_EQ(value("Local", "Port"), c.text);  // only an empty value is rewritten
  }
}

TEST_F(SettingsTest, DebugModeOnlyForTheExactPassword) {
  struct Case {
    const char* stored;
    bool on;
  } cases[] = {{"5927", true},   {" 5927", true},   // blanks around a value are not part of it
               {"5927 ", true},  {"\"5927\"", true},  // nor are quotes
               {"59271", false}, {"592", false}, {"", false}};
  for (const Case& c : cases) {
    given(std::string("[Debug]\nPass=") + c.stored + "\n");
    // The reader drops blanks and quotes around the stored value, and only the exact password
    // turns debug mode on.
    EXPECT_EQ(is_debug_mode(read_debug_pass(ini())), c.on) << c.stored;
  }
  // is_debug_mode itself takes no blank around the password.
  EXPECT_FALSE(is_debug_mode(" 5927"));
  EXPECT_FALSE(is_debug_mode("5927 "));
  given("[Debug]\nPass=" + std::string(300, 'p') + "\n");
  // A 300-character value comes back as 119 characters.
  EXPECT_EQ(read_debug_pass(ini()).size(), 119u);
}

TEST_F(SettingsTest, IntegerIsWrittenBackAsRead) {
  given("[LogFile]\nevent = 0x10\n");
  // The hex text 0x10 is read as 16 and written back in decimal, without the blanks around "=".
  EXPECT_EQ(ini_read_int_written_back(ini(), "LogFile", "event", 0), 16);
  // A missing key is added with the default 0.
  EXPECT_EQ(ini_read_int_written_back(ini(), "LogFile", "sip", 0), 0);
  EXPECT_EQ(read_file(ini()), "[LogFile]\nevent=16\nsip=0\n");
}

TEST_F(SettingsTest, StringWriteBackCreatesMissingKeysOnly) {
  const std::string long_path(300, 'x');
  given("[Browser]\nExeFile = \"/opt/my browser/run\"\nWebPage=" + long_path + "\n");
  EXPECT_EQ(ini_read_string_written_back(ini(), "Browser", "ExeFile", 260), "/opt/my browser/run");
  // A value longer than the 260-character buffer comes back as its first 259 characters, while the
  // file keeps it whole.
  EXPECT_EQ(ini_read_string_written_back(ini(), "Browser", "WebPage", 260), long_path.substr(0, 259));
  // The missing section and key are created with an empty value.
  EXPECT_EQ(ini_read_string_written_back(ini(), "GzfFolder", "Path", 260), "");
  // The user's values stay whole; only the missing key was added.
  EXPECT_EQ(read_file(ini()), "[Browser]\nExeFile = \"/opt/my browser/run\"\nWebPage=" + long_path +
                                  "\n[GzfFolder]\nPath=\n");
}

}  // namespace
}  // namespace durori
