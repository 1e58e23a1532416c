// The Windows window's copy of a core table: every kind of change replayed
// in order, what the view must repaint, and ticks written through by key.
#include "win32/list_mirror.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

std::vector<std::string> column(const ListMirror& mirror, int c) {
  std::vector<std::string> out;
  for (int r = 0; r < mirror.row_count(); ++r) out.push_back(mirror.cell(r, c));
  return out;
}

TEST(ListMirror, ReplaysEveryChangeInOrderAndSaysWhatToRepaint) {
  ListTable table(3, 4, /*key_column=*/1);
  int wakes = 0;
  ListMirror mirror(table, 1, [&] { ++wakes; });
  EXPECT_TRUE(mirror.sync().any);  // the first take is a snapshot, even of nothing
  table.append_row({"", "a", "x"});
  table.append_row({"", "b", "y"});
  EXPECT_EQ(wakes, 1);  // once until taken
  ListMirror::Changes changes = mirror.sync();
  EXPECT_TRUE(changes.count_changed && changes.appended && !changes.moved);
  EXPECT_EQ(column(mirror, 1), (std::vector<std::string>{"a", "b"}));

  table.set_cell(1, 2, "z");
  table.set_check(0, true);
  changes = mirror.sync();
  EXPECT_FALSE(changes.count_changed);
  EXPECT_EQ(changes.first_row, 0);
  EXPECT_EQ(changes.last_row, 1);
  EXPECT_EQ(mirror.cell(1, 2), "z");
  EXPECT_TRUE(mirror.checked(0));

  // At the cap the first row goes before the new one comes.
  table.append_row({"", "c"});
  table.append_row({"", "d"});
  table.append_row({"", "e"});
  changes = mirror.sync();
  EXPECT_TRUE(changes.moved);
  EXPECT_EQ(column(mirror, 1), (std::vector<std::string>{"b", "c", "d", "e"}));

  table.locked([](ListRows& rows) { rows.reorder({3, 2, 1, 0}); });
  mirror.sync();
  EXPECT_EQ(column(mirror, 1), (std::vector<std::string>{"e", "d", "c", "b"}));

  table.clear();
  mirror.sync();
  EXPECT_EQ(mirror.row_count(), 0);
  EXPECT_FALSE(mirror.sync().any);
}

TEST(ListMirror, ATickGoesToTheRowOfItsKeyEvenWhenTheTableMovedMeanwhile) {
  ListTable table(2, 8, 1);
  ListMirror mirror(table, 1, [] {});
  table.append_row({"", "a"});
  table.append_row({"", "b"});
  mirror.sync();
  table.locked([](ListRows& rows) { rows.reorder({1, 0}); });  // not yet replayed
  mirror.set_check(1, true);                                    // the mirror's row 1 is "b"
  EXPECT_TRUE(table.is_checked(0));                             // the table has "b" at 0 now
  EXPECT_FALSE(table.is_checked(1));
}

}  // namespace
}  // namespace durori
