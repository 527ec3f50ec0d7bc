// Writes a collection of records as one JSON document (RFC 8259) or as CSV
// (RFC 4180), straight to a stream.
//
// JSON: {"<summary>":n,...,"<collection>":[{record},...]} with one record per
// line. Texts are escaped as json_string.h says (the one escaping that
// quoril's output shares): every byte that is not part of a well-formed
// UTF-8 sequence is written \ufffd, so the document is valid whatever bytes
// the database holds.
// CSV: a header line of the field names, then one line per record, each
// ended by CRLF. A field is quoted when it holds a quote, a comma, CR or LF.
// Texts keep their bytes as stored; null is the empty field, and summaries
// are left out (they follow from the records).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "command_line.h"

namespace playactivity_cli {

// One field of a record.
class Value {
 public:
  static Value null() { return Value(Kind::Null); }
  static Value integer(long long number) {
    Value v(Kind::Integer);
    v.number_ = number;
    return v;
  }
  static Value text(std::string_view text) {
    Value v(Kind::Text);
    v.text_ = text;
    return v;
  }
  // A C text that may be null.
  static Value textOrNull(const char* text) { return text ? Value::text(text) : null(); }
  static Value boolean(bool flag) {
    Value v(Kind::Boolean);
    v.number_ = flag ? 1 : 0;
    return v;
  }

  enum class Kind { Null, Integer, Text, Boolean };
  Kind kind() const { return kind_; }
  long long number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  explicit Value(Kind kind) : kind_(kind) {}
  Kind kind_;
  long long number_ = 0;
  std::string_view text_;
};

struct Summary {
  const char* name;
  long long value;
};

class RecordWriter {
 public:
  // `format` is Json or Csv; `names` are the fields of every record, in order.
  RecordWriter(std::FILE* out, Format format, const char* collection, const char* const* names,
               size_t fieldCount);

  // Opens the document; the summaries come before the collection in JSON.
  void begin(const Summary* summaries = nullptr, size_t summaryCount = 0);
  // One record: fieldCount values in the order of the names.
  void record(const Value* values);
  void end();

 private:
  void writeValue(const Value& value);

  std::FILE* out_;
  Format format_;
  const char* collection_;
  const char* const* names_;
  size_t fieldCount_;
  bool firstRecord_ = true;
};

}  // namespace playactivity_cli
