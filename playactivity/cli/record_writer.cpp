/*
 * Turns the integer summaries of a collection into formatter members and opens the document with
 * them.
 */
#include "record_writer.h"

namespace playactivity_cli {

namespace {

// More summaries than any document has.
constexpr size_t kMaxSummaries = 16;

}  // namespace

void RecordWriter::begin(const Summary* summaries, size_t summaryCount) {
  Member members[kMaxSummaries] = {};
  // Summaries past the sixteenth are dropped, so the loop cannot run beyond `members`.
  if (summaryCount > kMaxSummaries) summaryCount = kMaxSummaries;
  for (size_t i = 0; i < summaryCount; ++i) members[i] = {summaries[i].name, Value::integer(summaries[i].value)};
  formatter_.begin(members, summaryCount, &collection_);
}

}  // namespace playactivity_cli
