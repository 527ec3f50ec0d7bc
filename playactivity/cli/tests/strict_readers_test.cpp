// The strict readers reject what the formats forbid; otherwise the command
// tests that read the program's output through them would prove nothing.
#include <gtest/gtest.h>

#include <string>

#include "strict_csv.h"
#include "strict_json.h"

namespace {

TEST(StrictJson, AcceptsWhatRfc8259AllowsAndDecodesEscapes) {
  std::string error;
  const auto v = strict_json::parse(
      " {\"a\":[1,-0,2.5e3,true,false,null],\"b\":\"\\u00e9\\ud83c\\udfae\\n\\\"\\/\",\"c\":{}} \n",
      &error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ((*v)["a"].items.size(), 6u);
  EXPECT_EQ((*v)["b"].string(), "\xC3\xA9\xF0\x9F\x8E\xAE\n\"/");
  EXPECT_EQ((*v)["a"].items[0].integer(), 1);
}

TEST(StrictJson, RejectsWhatRfc8259Forbids) {
  // A doubled backslash in these literals hands the parser an escape to decode, while a single one
  // puts the raw byte into the text. The overlong case is a slash spelled in two bytes.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"raw line feed in a string", "\"a\nb\""},
      {"raw tab in a string", "\"a\tb\""},
      {"invalid UTF-8 byte", "\"a\xFF\""},
      {"overlong UTF-8", "\"\xC0\xAF\""},
      {"UTF-8 surrogate", "\"\xED\xA0\x80\""},
      {"lone high surrogate escape", "\"\\ud800\""},
      {"lone low surrogate escape", "\"\\udc00\""},
      {"unknown escape", "\"\\x41\""},
      {"trailing comma in an array", "[1,]"},
      {"trailing comma in an object", "{\"a\":1,}"},
      {"repeated member name", "{\"a\":1,\"a\":2}"},
      {"leading zero", "01"},
      {"two documents", "{} {}"},
      {"single quotes", "'a'"},
      {"empty text", ""},
      {"unterminated string", "\"abc"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(strict_json::parse(c.text, &error)) << c.what;
  }
}

TEST(StrictCsv, ReadsQuotedFieldsWithCommasQuotesAndLineBreaks) {
  std::string error;
  // The second record holds x,"y" once its inner quotes are undoubled, then a field with a CRLF
  // inside, then an empty field after the last comma.
  const auto records = strict_csv::parse("a,b,c\r\n\"x,\"\"y\"\"\",\"1\r\n2\",\r\n", &error);
  ASSERT_TRUE(records) << error;
  EXPECT_EQ(*records, (std::vector<strict_csv::Record>{{"a", "b", "c"}, {"x,\"y\"", "1\r\n2", ""}}));
}

TEST(StrictCsv, RejectsWhatRfc4180Forbids) {
  // The cases fail at different steps. The bare line feed is met inside the plain field b, text
  // after a closing quote is neither comma nor CRLF, and the open quote swallows the CRLF up to
  // the end.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"bare line feed as record end", "a,b\nc,d\n"},
      {"last record without CRLF", "a,b\r\nc,d"},
      {"quote inside a plain field", "a\"b,c\r\n"},
      {"text after a closing quote", "\"a\"b,c\r\n"},
      {"unterminated quoted field", "\"a,b\r\n"},
      {"records of different widths", "a,b\r\nc\r\n"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(strict_csv::parse(c.text, &error)) << c.what;
  }
}

}  // namespace
