#include "json_string.h"

#include "utf8.h"

namespace fw {

namespace {

// The escape of a quote, a backslash or a control byte that has a short
// form, else null.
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

bool passesUnchanged(unsigned char byte) { return byte >= 0x20 && byte != '"' && byte != '\\'; }

class JsonStringWriter {
 public:
  JsonStringWriter(ByteSink sink, void* context) : sink_(sink), context_(context) {}

  void put(const char* bytes, std::size_t count) {
    if (count > 0) sink_(context_, bytes, count);
  }

  // The escape that stands for `byte`, a byte that cannot pass unchanged.
  void putEscape(unsigned char byte) {
    if (byte >= 0x80) {
      put("\\ufffd", 6);
    } else if (const char* escape = shortEscape(byte)) {
      put(escape, 2);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const char code[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      put(code, sizeof code);
    }
  }

 private:
  ByteSink sink_;
  void* context_;
};

}  // namespace

void writeJsonString(std::string_view text, ByteSink sink, void* context) {
  JsonStringWriter out(sink, context);
  out.put("\"", 1);
  // The text is cut by index and length, never with string_view::substr:
  // its check of the position calls the C++ library's throwing path, and the
  // programs and libraries are built without exceptions (fw_no_cxx_runtime).
  std::size_t runStart = 0;  // the first byte not yet written
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (passesUnchanged(byte)) {
      const std::size_t length = utf8SequenceLength(
          std::string_view(text.data() + i, text.size() - i));
      if (length > 0) {
        i += length;
        continue;
      }
    }
    if (i > runStart) out.put(text.data() + runStart, i - runStart);
    out.putEscape(byte);
    runStart = ++i;
  }
  if (i > runStart) out.put(text.data() + runStart, i - runStart);
  out.put("\"", 1);
}

}  // namespace fw
