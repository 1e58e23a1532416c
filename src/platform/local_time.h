// The local wall-clock time with milliseconds, as the log stamps and the
// status bar clock show it.
#pragma once

namespace durori {

struct LocalTime {
  int year = 0;    // e.g. 2020
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalTime local_time_now();

}  // namespace durori
