/*
 * Reads a CSV text in one pass and gives up at the first breach of the strict form. A Reader keeps
 * the text, a byte position and a message; the field readers move the position on, and readRecord
 * then expects a comma or CRLF there. The first record's width binds the later ones. A failure
 * returns no records, just the reason and the byte where reading stopped.
 */
#include "strict_csv.h"

namespace strict_csv {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::optional<std::vector<Record>> records(std::string* error) {
    std::vector<Record> out;
    // An empty text is valid and gives an empty list, not nullopt.
    while (i_ < s_.size()) {
      Record record;
      if (!readRecord(record)) return failed(error);
      if (!out.empty() && record.size() != out.front().size()) {
        error_ = "record with another number of fields";
        return failed(error);
      }
      out.push_back(std::move(record));
    }
    return out;
  }

 private:
  std::nullopt_t failed(std::string* error) {
    if (error) *error = error_ + " at byte " + std::to_string(i_);
    return std::nullopt;
  }
  bool fail(const char* what) {
    error_ = what;
    return false;
  }
  bool lineEnd() const { return s_.substr(i_, 2) == "\r\n"; }

  bool readRecord(Record& record) {
    while (true) {
      std::string field;
      // The first byte picks the form. After a last comma plain() stops at once, so "a," with CRLF
      // has two fields, the second empty.
      if (!(i_ < s_.size() && s_[i_] == '"' ? quoted(field) : plain(field))) return false;
      record.push_back(std::move(field));
      if (lineEnd()) {
        i_ += 2;
        return true;
      }
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      return fail(i_ == s_.size() ? "last record without CRLF" : "unexpected character after a field");
    }
  }

  bool plain(std::string& field) {
    while (i_ < s_.size() && s_[i_] != ',' && !lineEnd()) {
      if (s_[i_] == '"' || s_[i_] == '\r' || s_[i_] == '\n') return fail("quote, CR or LF in a plain field");
      field += s_[i_++];
    }
    return true;
  }

  bool quoted(std::string& field) {
    ++i_;
    while (i_ < s_.size()) {
      if (s_[i_] != '"') {
        field += s_[i_++];
      } else if (s_.substr(i_, 2) == "\"\"") {
        field += '"';
        i_ += 2;
      } else {
        ++i_;
        return true;
      }
    }
    return fail("unterminated quoted field");
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string error_;
};

}  // namespace

std::optional<std::vector<Record>> parse(std::string_view text, std::string* error) {
  return Reader(text).records(error);
}

}  // namespace strict_csv
