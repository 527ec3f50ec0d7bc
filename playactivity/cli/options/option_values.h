// The values that several commands' tables read, each with its parser, and
// the options and operands that several commands share, made for the
// member of the command's own values that they fill.
#pragma once

#include "formatter.h"
#include "local_calendar.h"
#include "option_table.h"

namespace playactivity_cli {

using playactivity::DayNumber;
using playactivity::Grouping;

// A whole number of seconds, in decimal digits only, up to INT_MAX.
bool parseSeconds(const char* text, int& seconds);
// A session's number (as `history` shows it): decimal digits, 1 and up.
bool parseSessionNumber(const char* text, long long& number);
// A length of play: whole seconds ("5400"), or hours, minutes and seconds
// in that order, each at most once ("1h30m", "45m", "2h", "1m30s"), up to
// INT_MAX seconds.
bool parseLength(const char* text, int& seconds);
// A year of exactly four digits, 0001 to 9999.
bool parseYear(const char* text, int& year);
// "day", "week", "month" or "year", as written.
bool parseGrouping(const char* text, Grouping& by);
// A whole number from 1 to 9999, in decimal digits only.
bool parseCount(const char* text, int& count);
// YYYY-MM-DD, a real day.
using playactivity::parseDate;

// --json and --csv exclude each other.
inline constexpr int kFormatGroup = 1;

template <auto FormatMember>
inline constexpr Option kJsonOption{"--json", 0, nullptr, "every field as one JSON document",
                                    storeConstant<FormatMember, Format::Json>, nullptr, kFormatGroup};
template <auto FormatMember>
inline constexpr Option kCsvOption{"--csv", 0, nullptr, "every field as CSV, a header line first",
                                   storeConstant<FormatMember, Format::Csv>, nullptr, kFormatGroup};
// For a command whose answer is one object, which has no CSV form.
template <auto FormatMember>
inline constexpr Option kJsonObjectOption{"--json", 0, nullptr, "the result as one JSON object",
                                          storeConstant<FormatMember, Format::Json>, nullptr, kFormatGroup};
template <auto FlagMember>
inline constexpr Option kHumanOption{"--human", 0, nullptr, "as 1h 2m rather than seconds", storeFlag<FlagMember>,
                                     nullptr, 0};
template <auto FlagMember>
inline constexpr Option kDryRunOption{"--dry-run", 0, nullptr, "say what would change, and write nothing",
                                      storeFlag<FlagMember>, nullptr, 0};

// PATH: a game file.
template <auto PathMember>
inline constexpr Operand kGameOperand{"PATH", "the game path", storeText<PathMember>, false,
                                      "the game file: absolute under the games root, or relative to it"};

}  // namespace playactivity_cli
