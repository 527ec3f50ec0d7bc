// The formatter in its three formats, on values that are awkward for each:
// bytes that are not UTF-8, quotes, commas, CR and LF, control bytes, null,
// the ends of the 64-bit range.
#include "formatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json_document.h"
#include "strict_csv.h"

namespace playactivity_cli {
namespace {

using playactivity_test::json;

template <typename Write>
std::string written(Format format, Write write) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  {
    Formatter formatter(out, format);
    write(formatter);
  }
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

const Field kOneField[] = {{"v", {nullptr, 0, false}}};
const Collection kValues = rowsOf("values", kOneField);

// One record of one field, or one row of one cell.
std::string writtenAlone(Format format, const Value& value) {
  return written(format, [&](Formatter& out) {
    out.beginRows(nullptr, 0, kValues);
    out.addRow(&value);
    out.endRows();
  });
}

struct Awkward {
  const char* name;
  Value value;
  std::string json;  // as written
  std::string csv;
  std::string text;
};

const Awkward kAwkward[] = {
    {"null", Value::null(), "null", "", "-"},
    {"largest", Value::integer(LLONG_MAX), "9223372036854775807", "9223372036854775807", "9223372036854775807"},
    {"smallest", Value::integer(LLONG_MIN), "-9223372036854775808", "-9223372036854775808",
     "-9223372036854775808"},
    {"true", Value::boolean(true), "true", "true", "yes"},
    {"false", Value::boolean(false), "false", "false", "no"},
    {"empty", Value::text(""), "\"\"", "", ""},
    {"comma", Value::text("a,b"), "\"a,b\"", "\"a,b\"", "a,b"},
    {"quotes", Value::text("say \"hi\""), "\"say \\\"hi\\\"\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
    {"a quote alone", Value::text("\""), "\"\\\"\"", "\"\"\"\"", "\""},
    {"CRLF", Value::text("one\r\ntwo"), "\"one\\r\\ntwo\"", "\"one\r\ntwo\"", "one??two"},
    {"lone CR", Value::text("a\rb"), "\"a\\rb\"", "\"a\rb\"", "a?b"},
    {"control bytes", Value::text("t\tx\x01"), "\"t\\tx\\u0001\"", "t\tx\x01", "t?x?"},
    {"not UTF-8", Value::text("\xFF\xFEok"), "\"\\ufffd\\ufffdok\"", "\xFF\xFEok", "\xFF\xFEok"},
    {"UTF-8", Value::text("\xC3\xA9t\xC3\xA9"), "\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    {"NUL inside", Value::text(std::string_view("a\0b", 3)), "\"a\\u0000b\"", std::string("a\0b", 3), "a?b"},
};

TEST(Formatter, EachFormatWritesAnAwkwardValueItsOwnWay) {
  for (const Awkward& c : kAwkward) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writtenAlone(Format::Json, c.value), "{\"values\":[\n{\"v\":" + c.json + "}\n]}\n");
    EXPECT_EQ(writtenAlone(Format::Csv, c.value), "v\r\n" + c.csv + "\r\n");
    EXPECT_EQ(writtenAlone(Format::Text, c.value), c.text + "\n");
  }
}

// All of them in one document, read back by strict readers.
TEST(Formatter, DocumentsOfAwkwardValuesReadBackWhole) {
  std::vector<Field> fields;
  std::vector<Value> values;
  std::vector<Member> members;
  for (const Awkward& c : kAwkward) {
    fields.push_back({c.name, kForMachines});
    values.push_back(c.value);
    members.push_back({c.name, c.value});
  }
  const Collection collection{"records", fields.data(), fields.size()};
  const auto document = [&](Formatter& out) {
    out.beginRows(members.data(), members.size(), collection);
    out.addRow(values.data());
    out.addRow(values.data());
    out.endRows();
  };

  const strict_json::Value doc = json(written(Format::Json, document));
  ASSERT_EQ(doc["records"].items.size(), 2u);
  for (const strict_json::Value& record : {doc, doc["records"].items[1]}) {
    EXPECT_TRUE(record["null"].isNull());
    EXPECT_EQ(record["largest"].integer(), LLONG_MAX);
    EXPECT_EQ(record["smallest"].integer(), LLONG_MIN);
    EXPECT_TRUE(record["true"].boolean);
    EXPECT_EQ(record["quotes"].string(), "say \"hi\"");
    EXPECT_EQ(record["CRLF"].string(), "one\r\ntwo");
    EXPECT_EQ(record["not UTF-8"].string(), "\xEF\xBF\xBD\xEF\xBF\xBDok");
    EXPECT_EQ(record["NUL inside"].string(), std::string("a\0b", 3));
  }

  std::string error;
  const auto records = strict_csv::parse(written(Format::Csv, document), &error);
  ASSERT_TRUE(records) << error;
  ASSERT_EQ(records->size(), 3u);  // the header and two records; the members are left out
  for (size_t i = 0; i < std::size(kAwkward); ++i) {
    EXPECT_EQ((*records)[0][i], kAwkward[i].name);
    // A text keeps its bytes; null is the empty field.
    const Awkward& c = kAwkward[i];
    const std::string field = c.value.kind() == Value::Kind::Text ? std::string(c.value.text()) : c.csv;
    EXPECT_EQ((*records)[1][i], field)
        << c.name;
  }
}

TEST(Formatter, AResultWithoutRecords) {
  const Member members[] = {{"dry_run", Value::boolean(false)},
                            {"from", Value::text("GB/a,b.gb")},
                            {"sessions_moved", Value::integer(2)},
                            {"seconds_moved", Value::integer(LLONG_MAX)}};
  const auto result = [&](Formatter& out) {
    out.object(members, 4);
    out.line("moved %s", Counted(2, "session").text());
  };
  EXPECT_EQ(written(Format::Json, result),
            "{\"dry_run\":false,\"from\":\"GB/a,b.gb\",\"sessions_moved\":2,\"seconds_moved\":9223372036854775807}\n");
  EXPECT_EQ(written(Format::Csv, result),
            "dry_run,from,sessions_moved,seconds_moved\r\nfalse,\"GB/a,b.gb\",2,9223372036854775807\r\n");
  EXPECT_EQ(written(Format::Text, result), "moved 2 sessions\n");
}

TEST(Formatter, ACollectionWithoutRecordsIsStillADocument) {
  const Member members[] = {{"count", Value::integer(0)}};
  const Field fields[] = {{"id", {"ID", 2, true}}, {"name", {"NAME", 0, false}}};
  const Collection games = rowsOf("games", fields);
  const auto empty = [&](Formatter& out) {
    out.beginRows(members, 1, games);
    out.endRows();
  };
  EXPECT_EQ(written(Format::Json, empty), "{\"count\":0,\"games\":[\n]}\n");
  EXPECT_EQ(written(Format::Csv, empty), "id,name\r\n");
  EXPECT_EQ(written(Format::Text, empty), "ID  NAME\n");
  const auto withoutMembers = [&](Formatter& out) {
    out.beginRows(nullptr, 0, games);
    const Value one[] = {Value::integer(1), Value::text("a")};
    out.addRow(one);
    out.addRow(one);
    out.endRows();
  };
  EXPECT_EQ(written(Format::Json, withoutMembers),
            "{\"games\":[\n{\"id\":1,\"name\":\"a\"},\n{\"id\":1,\"name\":\"a\"}\n]}\n");
}

TEST(Formatter, TablesForPeopleAlignTheirColumns) {
  const Field fields[] = {{"start", {"START", 10, false}}, {"play_time", {"PLAY TIME", 10, true}},
                          {"game", {"GAME", 0, false}}};
  const auto table = [&](Formatter& out) {
    out.beginRows(nullptr, 0, rowsOf("rows", fields));
    const Value first[] = {Value::text("2024-05-01"), Value::duration(3720), Value::text("GB/\xC3\x9C\x01.gb")};
    const Value utf8[] = {Value::text("\xC3\xA9t\xC3\xA9"), Value::integer(-5), Value::null()};
    const Value tooLong[] = {Value::text("a-start-too-long"), Value::text("x"), Value::text("")};
    out.addRow(first);
    out.addRow(utf8);
    out.addRow(tooLong);
    out.line("total: %s", Counted(1, "session").text());
    out.endRows();
  };
  EXPECT_EQ(written(Format::Text, table),
            "START        PLAY TIME  GAME\n"
            "2024-05-01       1h 2m  GB/\xC3\x9C?.gb\n"
            "\xC3\xA9t\xC3\xA9                 -5  -\n"
            "a-start-too-long           x  \n"
            "total: 1 session\n");
}

// One answer, given once, as each format shows it: a field for people only
// (made of others), fields for the machines only, a value people see in
// words, a table whose columns come in an order of their own, and a second
// collection, which CSV leaves out.
TEST(Formatter, OneAnswerIsEachFormatsOwnView) {
  const Field sessionFields[] = {
      {"game_id", kForMachines},
      {"end", {nullptr, 5, false}},
      {"play_time", {nullptr, 4, true}},
      {nullptr, {nullptr, 0, false}},
  };
  const unsigned char lengthFirst[] = {2, 1, 3};
  const Field noteFields[] = {{"note", {"NOTE", 0, false}}};
  const auto answer = [&](Formatter& out) {
    const Member members[] = {{"count", Value::integer(2)}};
    out.beginRows(members, 1, rowsOf("sessions", sessionFields, lengthFirst));
    const Value closed[] = {Value::integer(7), Value::integer(60), Value::integer(30), Value::text("GB/a.gb")};
    const Value open[] = {Value::null(), Value::null().shownAs("open"), Value::null(), Value::text("(game 8)")};
    out.addRow(closed);
    out.addRow(open);
    out.line("total: 2");
    out.nextRows(rowsOf("notes", noteFields));
    const Value note[] = {Value::text("n,1")};
    out.addRow(note);
    out.endRows();
  };
  EXPECT_EQ(written(Format::Text, answer),
            "  30  60     GB/a.gb\n"
            "   -  open   (game 8)\n"
            "total: 2\n"
            "NOTE\n"
            "n,1\n");
  EXPECT_EQ(written(Format::Json, answer),
            "{\"count\":2,\"sessions\":[\n"
            "{\"game_id\":7,\"end\":60,\"play_time\":30},\n"
            "{\"game_id\":null,\"end\":null,\"play_time\":null}\n"
            "],\"notes\":[\n{\"note\":\"n,1\"}\n]}\n");
  EXPECT_EQ(written(Format::Csv, answer), "game_id,end,play_time\r\n7,60,30\r\n,,\r\n");
}

TEST(Formatter, CountsSayOneOrMany) {
  const struct {
    long long count;
    const char* noun;
    const char* plural;
    const char* text;
  } cases[] = {
      {0, "session", nullptr, "0 sessions"},
      {1, "session", nullptr, "1 session"},
      {2, "open session", nullptr, "2 open sessions"},
      {-1, "game", nullptr, "-1 games"},
      {LLONG_MAX, "second", nullptr, "9223372036854775807 seconds"},
      {1, "entry", "entries", "1 entry"},
      {3, "entry", "entries", "3 entries"},
  };
  for (const auto& c : cases) EXPECT_STREQ(Counted(c.count, c.noun, c.plural).text(), c.text);
}

}  // namespace
}  // namespace playactivity_cli
