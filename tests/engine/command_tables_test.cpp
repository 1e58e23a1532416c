// The command tables and the "notify" cell's percentage that both windows
// draw from: texts byte for byte, debug-only entries, the percentage's edges.
#include "engine/command_tables.h"
#include "engine/outcome_marks.h"
#include "engine/runtime.h"
#include "protocol/device_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace durori {
namespace {

// Renders each tool bar entry in order: an entry whose text is null stands as "|", and any other
// entry as its text in brackets. A whole bar then compares as one string, so both the order and
// the place of every separator are checked.
std::string joined(const std::vector<ToolBarEntry>& entries) {
  std::string text;
  for (const ToolBarEntry& e : entries) text += e.text == nullptr ? std::string("|") : "[" + std::string(e.text) + "]";
  return text;
}

// Renders each menu item as "text=command;" in order, so a wrong text, id or position shows up in
// a single comparison.
std::string joined(const std::vector<CommandMenuItem>& items) {
  std::string text;
  for (const CommandMenuItem& item : items) text += std::string(item.text) + "=" + std::to_string(item.command) + ";";
  return text;
}

TEST(CommandTables, TextsAndCommandsInOrder) {
  EXPECT_EQ(joined(tool_bar_entries(false)), "|[ Durori ]|[  Clear ]|[ Update* ]|[ Reboot* ]|");
  // With true, the bar gains two more entries after a further separator, and it still ends on a
  // separator.
  EXPECT_EQ(joined(tool_bar_entries(true)), "|[ Durori ]|[  Clear ]|[ Update* ]|[ Reboot* ]|[ bc Test ]|[ uc Test ]|");
  // Index 5 is "[ Update* ]": the bar runs separator, Durori, separator, Clear, separator,
  // Update*.
  EXPECT_EQ(tool_bar_entries(false)[5].command, kCmdUpdateAll);
  EXPECT_EQ(joined(device_menu_items(false)), "Webpage=501;Reboot=502;DHCP=503;Default IP=504;Update=505;SoftPhone=507;");
  // The two extra items sit between Reboot and DHCP. Their ids, 509 then 508, do not follow their
  // text order.
  EXPECT_EQ(joined(device_menu_items(true)),
            "Webpage=501;Reboot=502;open gzfpath=509;BC-Test=508;DHCP=503;Default IP=504;Update=505;SoftPhone=507;");
  // The ids do not follow menu order: "Selected" comes before "All" although 603 is greater than
  // 602.
  EXPECT_EQ(joined(firmware_menu_items()), "Delele This=601;Delele Selected=603;Delele All=602;");
  EXPECT_EQ(joined(tray_menu_items()), "About=105;Restore=130;Exit=106;");
}

TEST(OutcomeMarks, NotifyPercent) {
  struct Case {
    const char* notify;
    const char* length;
    int percent;  // -1: no bar
  };
  // 420 of 1000 gives 42. 1024 of 1000 is capped at 100. The ten-digit value over 1 still gives
  // 100, while the eleven-digit one gives no bar. A text that is not digits, an empty text, a zero
  // length and a leading blank give no bar either.
  const Case cases[] = {
      {"420", "1000", 42}, {"1024", "1000", 100}, {"4294967295", "1", 100}, {"12345678901", "100", -1},
      {"update ok", "1000", -1}, {"", "1000", -1}, {"100", "0", -1}, {" 5", "1000", -1},
  };
  for (const Case& c : cases) {
    // value_or(-1) turns "no bar" into the -1 the table uses.
    EXPECT_EQ(notify_percent(c.notify, c.length).value_or(-1), c.percent) << c.notify << " / " << c.length;
  }
  EXPECT_EQ(notify_percent_text(42), "42 %");
  // A cell no outcome stands behind gets no mark.
  const UpdateOutcomes outcomes;
  // An empty UpdateOutcomes knows no phone, so even an outcome-like text gets OutcomeMark::None.
  EXPECT_EQ(outcome_mark(outcomes, "001122334455", "updated to 2.2.0"), OutcomeMark::None);
}

}  // namespace
}  // namespace durori
