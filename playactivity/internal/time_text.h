// Moments as text: local time with its offset for people, ISO 8601 UTC for
// scripts. Years outside 0000..9999 have no text (ISO 8601 would need an
// agreed expansion), so `valid` is false for them.
#pragma once

namespace playactivity {

struct TimeText {
  char text[72] = "";  // room for any int fields, which the range check rules out
  bool valid = false;
};

// "2024-05-01T10:00:00Z": the moment in UTC, to the second.
TimeText utcText(long long seconds);

// "2024-05-01 12:00 +02:00": the moment in local time (the timezone of TZ,
// else the system's), to the minute, with the offset from UTC that held
// then, so that the text names one moment whatever the reader's timezone.
TimeText localTimeText(long long seconds);

class LocalCalendar;
// localTimeText, for a moment within `calendar`'s days: the same text, from
// the calendar's midnights where the day has no change of the clock (most
// moments of a long list fall on days it already knows), else the C
// library's.
TimeText localTimeText(LocalCalendar& calendar, long long seconds);

// A moment as people read it, the same in every output: localTimeText, or
// "-" when it is not `known` or has no text (then `valid` is false).
TimeText shownMoment(bool known, long long seconds);

}  // namespace playactivity
