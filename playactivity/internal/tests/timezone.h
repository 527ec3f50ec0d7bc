// Runs a test in a timezone given by POSIX rules (no zone files needed), and
// puts the one it found back afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace playactivity_test {

// Central European time: +01:00, +02:00 from the last Sunday of March to the
// last Sunday of October (the change at 01:00 UTC).
inline const char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// Eastern time of North America: -05:00, -04:00 from the second Sunday of
// March to the first Sunday of November.
inline const char kEastern[] = "EST5EDT,M3.2.0,M11.1.0";

class InTimezone {
 public:
  explicit InTimezone(const char* rules) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", rules, 1);
    tzset();
  }
  ~InTimezone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  InTimezone(const InTimezone&) = delete;
  InTimezone& operator=(const InTimezone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace playactivity_test
