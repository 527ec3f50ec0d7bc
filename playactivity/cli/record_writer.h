// A collection of records with integer summaries, written by the formatter
// (formatter.h) as one JSON document or as CSV: the form history and stats
// still use.
#pragma once

#include <cstddef>
#include <cstdio>

#include "formatter.h"

namespace playactivity_cli {

struct Summary {
  const char* name;
  long long value;
};

class RecordWriter {
 public:
  // `format` is Json or Csv; `names` are the fields of every record, in order.
  RecordWriter(std::FILE* out, Format format, const char* collection, const char* const* names,
               size_t fieldCount)
      : formatter_(out, format), collection_{collection, names, fieldCount} {}

  // Opens the document; the summaries come before the collection in JSON.
  void begin(const Summary* summaries = nullptr, size_t summaryCount = 0);
  // One record: fieldCount values in the order of the names.
  void record(const Value* values) { formatter_.record(values); }
  void end() { formatter_.end(); }

 private:
  Formatter formatter_;
  Collection collection_;
};

}  // namespace playactivity_cli
