// What the playactivity program printed as JSON, read by the strict reader;
// a text that is not valid JSON fails the test and reads as null.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "strict_json.h"

namespace playactivity_test {

inline strict_json::Value json(const std::string& text) {
  std::string error;
  std::optional<strict_json::Value> v = strict_json::parse(text, &error);
  if (!v) {
    ADD_FAILURE() << "not valid JSON: " << error << "\n" << text;
    return {};
  }
  return *v;
}

}  // namespace playactivity_test
