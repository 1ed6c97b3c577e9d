// The date and time at which the program was built, as the compiler fixed
// them into this unit.
#pragma once

#include <string>

struct TBuildTimestamp {
  int Year = 0;
  int Month = 0;  // 1 to 12
  int Day = 0;
  std::string Time;  // "hh:nn:ss"
};

TBuildTimestamp BuildTimestamp();
