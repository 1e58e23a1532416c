/*
 * Supplies the settings list's three columns: width, alignment and title.
 */
#include "engine/settings_list.h"

namespace durori {

ColumnTable settings_list_columns() {
  return {{100, kAlignLeft, "*"}, {150, kAlignCentre, "Item"}, {150, kAlignCentre, "Data"}};
}

}  // namespace durori
