/*
 * Writes one answer as an aligned table, a JSON document or CSV, depending on the format given at
 * construction. beginRows stores the collection and opens the output, addRow sends each row to
 * writeTableRow or writeRecord, and endRows closes the document. Rows added outside that span are
 * ignored. Both paths read a row's values by field index, but the table picks its fields by column
 * and the records by name. Text for people passes through cellText and writePrintable, while JSON
 * and CSV take the raw value through writeValue.
 */
#include "formatter.h"

#include <cstdarg>

#include "duration_text.h"
#include "json_string.h"
#include "time_text.h"

namespace playactivity_cli {

namespace {

constexpr char kCsvLineEnd[] = "\r\n";
constexpr char kColumnGap[] = "  ";

// fwrite of `count` bytes at `bytes`; an empty view may have no data pointer,
// which fwrite must not get.
void writeBytes(std::FILE* out, const char* bytes, size_t count) {
  if (count > 0) std::fwrite(bytes, 1, count, out);
}

void writeJsonString(std::FILE* out, std::string_view text) {
  // The stream travels as the untyped last argument, and the lambda casts it back before writing.
  fw::writeJsonString(
      text, [](void* stream, const char* bytes, size_t count) { writeBytes(static_cast<std::FILE*>(stream), bytes, count); },
      out);
}

void writeCsvField(std::FILE* out, std::string_view text) {
  if (text.find_first_of("\",\r\n") == std::string_view::npos) {
    writeBytes(out, text.data(), text.size());
    return;
  }
  std::fputc('"', out);
  // Each piece ends just after a quote, which is then written once more: a"b goes out as a", then
  // ", then b, giving "a""b" with the outer quotes.
  for (size_t start = 0;;) {
    const size_t quote = text.find('"', start);
    // A quote inside is written twice.
    const size_t end = quote == std::string_view::npos ? text.size() : quote + 1;
    writeBytes(out, text.data() + start, end - start);
    if (quote == std::string_view::npos) break;
    std::fputc('"', out);
    start = end;
  }
  std::fputc('"', out);
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as a control byte.
bool isControlByte(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Text for a terminal: each control byte shows as '?'.
void writePrintable(std::FILE* out, std::string_view text) {
  // Start of the run not yet written. Runs go out whole, so a tab between "a" and "b" gives "a?b".
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isControlByte(text[i])) continue;
    writeBytes(out, text.data() + start, i - start);
    std::fputc('?', out);
    start = i + 1;
  }
  writeBytes(out, text.data() + start, text.size() - start);
}

// Characters as a terminal counts them: UTF-8 continuation bytes add none.
int characterCount(std::string_view text) {
  int count = 0;
  // Continuation bytes have the form 10xxxxxx: in the two bytes 0xC3 0xA9 the second masks to 0x80
  // and adds nothing, so the pair counts as one.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// A count of zero or less writes nothing, which is how a cell wider than its column passes
// through.
void pad(std::FILE* out, int count) {
  for (int i = 0; i < count; ++i) std::fputc(' ', out);
}

// A cell's text; `number` holds the digits of an integer, the words of a
// duration or a local time.
std::string_view cellText(const Value& value, char (&number)[72]) {
  // A text set with shownAs wins over every kind, null included. For numbers, durations and
  // moments the view returned below points into the caller's buffer, so that buffer must outlive
  // it.
  if (value.hasShown()) return value.shown();
  switch (value.kind()) {
    case Value::Kind::Null:
      return "-";
    case Value::Kind::Boolean:
      return value.number() ? "yes" : "no";
    case Value::Kind::Integer: {
      const int length = std::snprintf(number, sizeof number, "%lld", value.number());
      return std::string_view(number, static_cast<size_t>(length));
    }
    case Value::Kind::Text:
      return value.text();
    case Value::Kind::Moment: {
      const playactivity::TimeText moment = playactivity::shownMoment(true, value.number());
      const int length = std::snprintf(number, sizeof number, "%s", moment.text);
      return std::string_view(number, static_cast<size_t>(length < 0 ? 0 : length));
    }
    case Value::Kind::Duration: {
      const fw::DurationText duration = fw::durationText(value.number());
      const int length = std::snprintf(number, sizeof number, "%s", duration.text);
      return std::string_view(number, static_cast<size_t>(length < 0 ? 0 : length));
    }
  }
  return {};
}

}  // namespace

void Formatter::object(const Member* members, size_t memberCount) {
  if (format_ == Format::Csv) {
    writeMembersAlone(members, memberCount);
    return;
  }
  // For people nothing is written here; the command prints its members itself with line().
  if (format_ != Format::Json) return;
  std::fputc('{', out_);
  writeMembers(members, memberCount);
  std::fputs("}\n", out_);
}

void Formatter::writeMembersAlone(const Member* members, size_t memberCount) {
  for (size_t i = 0; i < memberCount; ++i) {
    if (i > 0) std::fputc(',', out_);
    writeCsvField(out_, members[i].name);
  }
  std::fputs(kCsvLineEnd, out_);
  for (size_t i = 0; i < memberCount; ++i) {
    if (i > 0) std::fputc(',', out_);
    writeValue(members[i].value);
  }
  std::fputs(kCsvLineEnd, out_);
}

void Formatter::writeMembers(const Member* members, size_t memberCount) {
  for (size_t i = 0; i < memberCount; ++i) {
    if (i > 0) std::fputc(',', out_);
    writeJsonString(out_, members[i].name);
    std::fputc(':', out_);
    writeValue(members[i].value);
  }
}

void Formatter::beginRows(const Member* members, size_t memberCount, const Collection& rows) {
  // This copies the pointers, not the arrays behind them, so the fields and the table order must
  // live until the last row is written.
  rows_ = rows;
  hasRows_ = true;
  firstRecord_ = true;
  leftOut_ = false;
  switch (format_) {
    case Format::Text:
      writeHeadings();
      return;
    case Format::Csv:
      writeCsvHeader();
      return;
    case Format::Json:
      std::fputc('{', out_);
      writeMembers(members, memberCount);
      if (memberCount > 0) std::fputc(',', out_);
      writeJsonString(out_, rows.name);
      std::fputs(":[", out_);
      return;
  }
}

void Formatter::nextRows(const Collection& rows) {
  if (!hasRows_) return;
  rows_ = rows;
  // Without this the new JSON array would open with a comma before its first record.
  firstRecord_ = true;
  switch (format_) {
    case Format::Text:
      writeHeadings();
      return;
    case Format::Csv:
      // From here on addRow drops every row, as the header line already written fits only the
      // first collection.
      leftOut_ = true;
      return;
    case Format::Json:
      std::fputs("\n],", out_);
      writeJsonString(out_, rows.name);
      std::fputs(":[", out_);
      return;
  }
}

void Formatter::addRow(const Value* values) {
  if (!hasRows_ || leftOut_) return;
  if (format_ == Format::Text) {
    writeTableRow(values);
  } else {
    writeRecord(values);
  }
}

void Formatter::endRows() {
  // Closes both the array and the object that beginRows opened. Text and CSV need no ending.
  if (format_ == Format::Json && hasRows_) std::fputs("\n]}\n", out_);
  hasRows_ = false;
}

void Formatter::writeCsvHeader() {
  bool first = true;
  for (size_t i = 0; i < rows_.fieldCount; ++i) {
    if (rows_.fields[i].name == nullptr) continue;
    if (!first) std::fputc(',', out_);
    first = false;
    writeCsvField(out_, rows_.fields[i].name);
  }
  std::fputs(kCsvLineEnd, out_);
}

void Formatter::writeRecord(const Value* values) {
  const bool json = format_ == Format::Json;
  // The separator goes before a record, since at the end of one it is not yet known whether
  // another follows.
  if (json) std::fputs(firstRecord_ ? "\n{" : ",\n{", out_);
  firstRecord_ = false;
  bool first = true;
  for (size_t i = 0; i < rows_.fieldCount; ++i) {
    const char* name = rows_.fields[i].name;
    // A nameless field is skipped but its index still counts, so values[i] stays paired with
    // fields[i].
    if (name == nullptr) continue;
    if (!first) std::fputc(',', out_);
    first = false;
    if (json) {
      writeJsonString(out_, name);
      std::fputc(':', out_);
    }
    writeValue(values[i]);
  }
  std::fputs(json ? "}" : kCsvLineEnd, out_);
}

size_t Formatter::tableCount() const {
  if (rows_.tableOrder != nullptr) return rows_.tableCount;
  size_t count = 0;
  // shown() is a bool and adds 0 or 1.
  for (size_t i = 0; i < rows_.fieldCount; ++i) count += rows_.fields[i].column.shown();
  return count;
}

// The field of the table's `column`th column.
size_t Formatter::tableField(size_t column) const {
  if (rows_.tableOrder != nullptr) return rows_.tableOrder[column];
  for (size_t i = 0; i < rows_.fieldCount; ++i) {
    if (!rows_.fields[i].column.shown()) continue;
    // Counts down over the shown fields only. With fields shown, hidden, shown, column 1 drops to
    // 0 at index 0, passes over index 1 and returns 2.
    if (column-- == 0) return i;
  }
  return rows_.fieldCount;
}

void Formatter::writeHeadings() {
  const size_t count = tableCount();
  bool anyHeading = false;
  for (size_t c = 0; c < count; ++c) anyHeading |= rows_.fields[tableField(c)].column.heading != nullptr;
  // A table with no heading at all gets no line, rather than an empty one.
  if (!anyHeading) return;
  for (size_t c = 0; c < count; ++c) {
    const Column& column = rows_.fields[tableField(c)].column;
    writeCell(Value::text(column.heading != nullptr ? column.heading : ""), column, c + 1 == count);
  }
  std::fputc('\n', out_);
}

void Formatter::writeTableRow(const Value* values) {
  const size_t count = tableCount();
  for (size_t c = 0; c < count; ++c) {
    const size_t i = tableField(c);
    const Field& field = rows_.fields[i];
    const Value& value = values[i];
    // The field's own shortening applies only to a text value that carries no shown text, so a
    // text chosen by the command is kept.
    const bool shortened = field.forPeople != nullptr && value.kind() == Value::Kind::Text && !value.hasShown();
    writeCell(shortened ? value.shownAs(field.forPeople(value.text())) : value, field.column, c + 1 == count);
  }
  std::fputc('\n', out_);
}

void Formatter::shownLine(std::string_view text) {
  if (format_ != Format::Text) return;
  writePrintable(out_, text);
  std::fputc('\n', out_);
}

void Formatter::line(const char* format, ...) {
  if (format_ != Format::Text) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(out_, format, arguments);
  va_end(arguments);
  std::fputc('\n', out_);
}

void Formatter::writeCell(const Value& value, const Column& column, bool last) {
  char number[72];
  const std::string_view text = cellText(value, number);
  // The last cell gets no padding on either side, so lines do not end in blanks. Elsewhere a
  // 7-character text in a column of width 10 gets 3 blanks, before or after it by alignment.
  const int room = last ? 0 : column.width - characterCount(text);
  if (column.alignRight) pad(out_, room);
  writePrintable(out_, text);
  if (!column.alignRight) pad(out_, room);
  if (!last) std::fputs(kColumnGap, out_);
}

// Ignores any shown text, so programs get the raw value: a duration stays in seconds. Null writes
// nothing for CSV, which leaves the field empty.
void Formatter::writeValue(const Value& value) {
  const bool json = format_ == Format::Json;
  switch (value.kind()) {
    case Value::Kind::Null:
      if (json) std::fputs("null", out_);
      break;
    case Value::Kind::Integer:
    case Value::Kind::Duration:
      std::fprintf(out_, "%lld", value.number());
      break;
    case Value::Kind::Boolean:
      std::fputs(value.number() ? "true" : "false", out_);
      break;
    case Value::Kind::Text:
      if (json) {
        writeJsonString(out_, value.text());
      } else {
        writeCsvField(out_, value.text());
      }
      break;
    case Value::Kind::Moment: {
      const playactivity::TimeText moment = playactivity::utcText(value.number());
      if (moment.valid) {
        // Goes back through the Text case, so the time gets the quotes that JSON needs.
        writeValue(Value::text(moment.text));
      } else if (json) {
        std::fputs("null", out_);
      }
      break;
    }
  }
}

// With the noun "game", 1 gives "1 game" and 0 or 3 give "0 games" and "3 games"; `plural` is for
// nouns that take more than an added s. Text beyond 63 characters is cut off.
Counted::Counted(long long count, const char* noun, const char* plural) {
  if (count == 1) {
    std::snprintf(text_, sizeof text_, "1 %s", noun);
  } else if (plural != nullptr) {
    std::snprintf(text_, sizeof text_, "%lld %s", count, plural);
  } else {
    std::snprintf(text_, sizeof text_, "%lld %ss", count, noun);
  }
}

}  // namespace playactivity_cli
