#include "time_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace playactivity {

namespace {

using Breakdown = std::tm* (*)(const std::time_t*, std::tm*);

// The moment's calendar fields by `breakdown`; false outside the years
// 0000..9999.
bool fieldsOf(long long seconds, Breakdown breakdown, std::tm& fields) {
  const auto time = static_cast<std::time_t>(seconds);
  return breakdown(&time, &fields) != nullptr && fields.tm_year >= -1900 && fields.tm_year <= 9999 - 1900;
}

}  // namespace

TimeText utcText(long long seconds) {
  TimeText out;
  std::tm fields{};
  if (!fieldsOf(seconds, gmtime_r, fields)) return out;
  std::snprintf(out.text, sizeof out.text, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  out.valid = true;
  return out;
}

TimeText localTimeText(long long seconds) {
  TimeText out;
  std::tm fields{};
  if (!fieldsOf(seconds, localtime_r, fields)) return out;
  // Offsets lie within a day of UTC.
  const int offsetMinutes = static_cast<int>(fields.tm_gmtoff / 60);
  const int offset = std::abs(offsetMinutes);
  std::snprintf(out.text, sizeof out.text, "%04d-%02d-%02d %02d:%02d %c%02d:%02d", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, offsetMinutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
  out.valid = true;
  return out;
}

TimeText shownMoment(bool known, long long seconds) {
  TimeText time = known ? localTimeText(seconds) : TimeText{};
  if (!time.valid) std::snprintf(time.text, sizeof time.text, "-");
  return time;
}

}  // namespace playactivity
