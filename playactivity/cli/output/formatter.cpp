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

bool isControlByte(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Text for a terminal: each control byte shows as '?'.
void writePrintable(std::FILE* out, std::string_view text) {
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
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void pad(std::FILE* out, int count) {
  for (int i = 0; i < count; ++i) std::fputc(' ', out);
}

// A cell's text; `number` holds the digits of an integer, the words of a
// duration or a local time.
std::string_view cellText(const Value& value, char (&number)[72]) {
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

void Formatter::begin(const Member* members, size_t memberCount, const Collection* collection) {
  collection_ = collection;
  firstRecord_ = true;
  if (format_ == Format::Csv) {
    if (collection != nullptr) {
      for (size_t i = 0; i < collection->fieldCount; ++i) {
        if (i > 0) std::fputc(',', out_);
        writeCsvField(out_, collection->fieldName(i));
      }
      std::fputs(kCsvLineEnd, out_);
      return;
    }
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
    return;
  }
  if (format_ != Format::Json) return;
  std::fputc('{', out_);
  for (size_t i = 0; i < memberCount; ++i) {
    if (i > 0) std::fputc(',', out_);
    writeJsonString(out_, members[i].name);
    std::fputc(':', out_);
    writeValue(members[i].value);
  }
  if (collection == nullptr) return;
  if (memberCount > 0) std::fputc(',', out_);
  writeJsonString(out_, collection->name);
  std::fputs(":[", out_);
}

void Formatter::nextCollection(const Collection* next) {
  if (format_ != Format::Json || collection_ == nullptr) return;
  std::fputs("\n],", out_);
  writeJsonString(out_, next->name);
  std::fputs(":[", out_);
  collection_ = next;
  firstRecord_ = true;
}

void Formatter::record(const Value* values) {
  if (collection_ == nullptr || format_ == Format::Text) return;
  const size_t fieldCount = collection_->fieldCount;
  if (format_ == Format::Csv) {
    writeCsvRecord(values, fieldCount);
    return;
  }
  std::fputs(firstRecord_ ? "\n{" : ",\n{", out_);
  firstRecord_ = false;
  for (size_t i = 0; i < fieldCount; ++i) {
    if (i > 0) std::fputc(',', out_);
    writeJsonString(out_, collection_->fieldName(i));
    std::fputc(':', out_);
    writeValue(values[i]);
  }
  std::fputc('}', out_);
}

void Formatter::end() {
  if (format_ != Format::Json) return;
  std::fputs(collection_ != nullptr ? "\n]}\n" : "}\n", out_);
  collection_ = nullptr;
}

void Formatter::beginTable(const Column* columns, size_t columnCount) {
  if (format_ != Format::Text) return;
  columns_ = columns;
  columnCount_ = columnCount;
  if (columnCount == 0 || columns[0].heading == nullptr) return;
  for (size_t i = 0; i < columnCount; ++i) {
    writeCell(Value::text(columns[i].heading), columns[i], i + 1 == columnCount);
  }
  std::fputc('\n', out_);
}

void Formatter::row(const Value* cells) {
  if (format_ != Format::Text) return;
  for (size_t i = 0; i < columnCount_; ++i) writeCell(cells[i], columns_[i], i + 1 == columnCount_);
  std::fputc('\n', out_);
}

void Formatter::beginRows(const Member* members, size_t memberCount, const Collection& rows) {
  begin(members, memberCount, &rows);
  if (format_ != Format::Text) return;
  columnCount_ = rows.fieldCount;
  for (size_t i = 0; i < columnCount_; ++i) {
    const Column& column = rows.described[i].column;
    if (column.heading != nullptr) writeCell(Value::text(column.heading), column, isLastShown(i));
  }
  std::fputc('\n', out_);
}

void Formatter::addRow(const Value* values) {
  if (format_ != Format::Text) {
    record(values);
    return;
  }
  for (size_t i = 0; i < columnCount_; ++i) {
    const Field& field = collection_->described[i];
    if (field.column.heading == nullptr) continue;
    const bool shownOtherwise = field.forPeople != nullptr && values[i].kind() == Value::Kind::Text;
    const Value cell = shownOtherwise ? Value::text(field.forPeople(values[i].text())) : values[i];
    writeCell(cell, field.column, isLastShown(i));
  }
  std::fputc('\n', out_);
}

bool Formatter::isLastShown(size_t field) const {
  for (size_t i = field + 1; i < columnCount_; ++i) {
    if (collection_->described[i].column.heading != nullptr) return false;
  }
  return true;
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
  const int room = last ? 0 : column.width - characterCount(text);
  if (column.alignRight) pad(out_, room);
  writePrintable(out_, text);
  if (!column.alignRight) pad(out_, room);
  if (!last) std::fputs(kColumnGap, out_);
}

void Formatter::writeCsvRecord(const Value* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) std::fputc(',', out_);
    writeValue(values[i]);
  }
  std::fputs(kCsvLineEnd, out_);
}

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
        writeValue(Value::text(moment.text));
      } else if (json) {
        std::fputs("null", out_);
      }
      break;
    }
  }
}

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
