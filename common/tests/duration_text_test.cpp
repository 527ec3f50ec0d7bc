// The duration text of any 64-bit length: the forms of serializeTime, never
// cut to an int.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "duration_text.h"

namespace {

TEST(DurationText, KeepsTheFormsOfSerializeTimeForEveryLength) {
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {59, "59s"},
      {60, "1m 0s"},
      {3599, "59m 59s"},
      {3600, "1h 0m"},
      {3720, "1h 2m"},
      {-5, "-5s"},
      {INT_MAX, "596523h 14m"},
      {4294967396LL, "1193046h 29m"},  // 2^32 + 100: an int would keep 100 s of it
      {LLONG_MAX, "2562047788015215h 30m"},
      {LLONG_MIN, "-9223372036854775808s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_STREQ(fw::durationText(c.seconds).text, c.text);
    char out[fw::kLongDurationTextSize];
    EXPECT_EQ(fw::formatDuration(out, sizeof out, c.seconds), static_cast<int>(std::string(c.text).size()));
  }
}

}  // namespace
