#include "record_writer.h"

#include "json_string.h"

namespace playactivity_cli {

namespace {

constexpr char kCsvLineEnd[] = "\r\n";

// fwrite of `count` bytes at `bytes`; an empty view may have no data pointer,
// which fwrite must not get.
void writeBytes(std::FILE* out, const char* bytes, size_t count) {
  if (count > 0) std::fwrite(bytes, 1, count, out);
}

// The JSON string writer's output (json_string.h), straight into the stream.
struct StreamOutput {
  std::FILE* out;
  void append(const char* bytes, size_t count) { writeBytes(out, bytes, count); }
};

void writeJsonString(std::FILE* out, std::string_view text) {
  StreamOutput stream{out};
  fw::writeJsonString(text, stream);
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
