// A strict reader of CSV as RFC 4180 writes it: records end with CRLF (the
// last one too), a field is either plain (no quote, comma, CR or LF) or
// quoted with inner quotes doubled, and every record has as many fields as
// the first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strict_csv {

using Record = std::vector<std::string>;

// The records of `text`, or nullopt with a description in `error`.
std::optional<std::vector<Record>> parse(std::string_view text, std::string* error);

}  // namespace strict_csv
