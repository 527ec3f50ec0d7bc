#include "record_writer.h"

namespace playactivity_cli {

namespace {

constexpr char kCsvLineEnd[] = "\r\n";

// fwrite of `count` bytes at `bytes`; an empty view may have no data pointer,
// which fwrite must not get. (Views are cut by pointer and length here:
// string_view::substr throws, and the program has no exceptions.)
void writeBytes(std::FILE* out, const char* bytes, size_t count) {
  if (count > 0) std::fwrite(bytes, 1, count, out);
}

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence that `text` starts with (Unicode's
// table of well-formed byte sequences: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when its first byte starts none.
size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong below U+0800
    if (lead == 0xED) secondHigh = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // overlong below U+10000
    if (lead == 0xF4) secondHigh = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || !inRange(byte(1), secondLow, secondHigh)) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!inRange(byte(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

// The escape of a byte that JSON does not take as it is, or null.
const char* shortEscape(unsigned char byte) {
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

void writeEscape(std::FILE* out, unsigned char byte) {
  if (const char* escape = shortEscape(byte)) {
    std::fputs(escape, out);
  } else {
    std::fprintf(out, "\\u%04x", byte);
  }
}

void writeJsonString(std::FILE* out, std::string_view text) {
  std::fputc('"', out);
  // Bytes that need nothing are written in runs.
  size_t runStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      const size_t length =
          byte < 0x80 ? 1 : utf8SequenceLength(std::string_view(text.data() + i, text.size() - i));
      if (length > 0) {
        i += length;
        continue;
      }
    }
    writeBytes(out, text.data() + runStart, i - runStart);
    if (byte >= 0x80) {
      std::fputs("\\ufffd", out);
    } else {
      writeEscape(out, byte);
    }
    runStart = ++i;
  }
  writeBytes(out, text.data() + runStart, text.size() - runStart);
  std::fputc('"', out);
}

void writeCsvField(std::FILE* out, std::string_view text) {
  if (text.find_first_of("\",\r\n") == std::string_view::npos) {
    writeBytes(out, text.data(), text.size());
    return;
  }
  std::fputc('"', out);
  for (const char c : text) {
    if (c == '"') std::fputc('"', out);
    std::fputc(c, out);
  }
  std::fputc('"', out);
}

}  // namespace

RecordWriter::RecordWriter(std::FILE* out, Format format, const char* collection,
                           const char* const* names, size_t fieldCount)
    : out_(out), format_(format), collection_(collection), names_(names), fieldCount_(fieldCount) {}

void RecordWriter::begin(const Summary* summaries, size_t summaryCount) {
  if (format_ == Format::Csv) {
    for (size_t i = 0; i < fieldCount_; ++i) {
      if (i > 0) std::fputc(',', out_);
      writeCsvField(out_, names_[i]);
    }
    std::fputs(kCsvLineEnd, out_);
    return;
  }
  std::fputc('{', out_);
  for (size_t i = 0; i < summaryCount; ++i) {
    writeJsonString(out_, summaries[i].name);
    std::fprintf(out_, ":%lld,", summaries[i].value);
  }
  writeJsonString(out_, collection_);
  std::fputs(":[", out_);
}

void RecordWriter::record(const Value* values) {
  if (format_ == Format::Csv) {
    for (size_t i = 0; i < fieldCount_; ++i) {
      if (i > 0) std::fputc(',', out_);
      writeValue(values[i]);
    }
    std::fputs(kCsvLineEnd, out_);
    return;
  }
  std::fputs(firstRecord_ ? "\n{" : ",\n{", out_);
  firstRecord_ = false;
  for (size_t i = 0; i < fieldCount_; ++i) {
    if (i > 0) std::fputc(',', out_);
    writeJsonString(out_, names_[i]);
    std::fputc(':', out_);
    writeValue(values[i]);
  }
  std::fputc('}', out_);
}

void RecordWriter::end() {
  if (format_ == Format::Json) std::fputs("\n]}\n", out_);
}

void RecordWriter::writeValue(const Value& value) {
  const bool json = format_ == Format::Json;
  switch (value.kind()) {
    case Value::Kind::Null:
      if (json) std::fputs("null", out_);
      break;
    case Value::Kind::Integer:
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
  }
}

}  // namespace playactivity_cli
