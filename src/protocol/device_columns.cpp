/*
 * Builds the device list's default column table, one entry per column in the order of the column
 * indices, each with a width, alignment and title, and zeroes the debug columns' widths outside
 * debug mode.
 */
#include "protocol/device_columns.h"

namespace durori {

ColumnTable device_list_columns() {
  return {{28, kAlignLeft, "*"},        {50, kAlignCentre, "Model"},  {66, kAlignLeft, "Ver"},
          {66, kAlignLeft, "host"},     {50, kAlignRight, "Type"},    {88, kAlignLeft, "IP addr"},
          {55, kAlignCentre, "WebPort"}, {88, kAlignCentre, "mask"},  {88, kAlignCentre, "gate"},
          {92, kAlignCentre, "mac"},    {84, kAlignLeft, "gzfver"},   {160, kAlignLeft, "gzfile"},
          {84, kAlignLeft, "gzflen"},   {84, kAlignLeft, "notify"},   {64, kAlignCentre, "on time"},
          {45, kAlignRight, "uname"},   {108, kAlignLeft, "server"},  {32, kAlignCentre, "reg"},
          {32, kAlignCentre, "tc"},     {32, kAlignCentre, "pcb"},    {32, kAlignCentre, "rom"},
          {32, kAlignCentre, "logo"},   {32, kAlignCentre, "pn"},     {36, kAlignLeft, "tseq"},
          {36, kAlignLeft, "rseq"},     {36, kAlignLeft, "tudf"},     {36, kAlignLeft, "sudf"}};
}

void hide_debug_columns(ColumnTable& device_columns, bool debug_mode) {
  if (debug_mode) return;
  // The size check stops a shorter table from being written past its end; with the 27-entry
  // default table, columns 19 to 26 all become 0.
  for (int i = kFirstDebugColumn; i <= kLastDebugColumn && i < static_cast<int>(device_columns.size()); ++i) {
    device_columns[static_cast<size_t>(i)].width = 0;
  }
}

}  // namespace durori
