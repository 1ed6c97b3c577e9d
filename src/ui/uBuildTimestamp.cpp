#include "uBuildTimestamp.h"

#include <cstdlib>
#include <cstring>

TBuildTimestamp BuildTimestamp() {
  // __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
  static constexpr char Date[] = __DATE__;
  static constexpr char Months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  TBuildTimestamp stamp;
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(Date, Months + 3 * m, 3) == 0) stamp.Month = m + 1;
  stamp.Day = std::atoi(Date + 4);
  stamp.Year = std::atoi(Date + 7);
  stamp.Time = __TIME__;
  return stamp;
}
