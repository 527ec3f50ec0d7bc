// What every command prints, in one of three formats chosen by one value:
// text for people, one JSON document (RFC 8259) or CSV (RFC 4180).
//
// A command gives its answer once, as rows of named fields (beginRows,
// addRow), and the formatter writes it in the format asked for: a document
// of members and records for JSON and CSV, a table for people. A command
// may also describe its answer for the machines (begin, record, end) and
// for people (beginTable, row, line) apart; calls for the other formats
// write nothing, so a command need not ask which format is on, except to
// skip work only one of them needs:
// - for JSON and CSV a document: named members (totals, the inputs it
//   used), then at most one collection of records, all of the same fields;
// - for people, aligned table rows and lines of text.
//
// JSON: {"<member>":value,...,"<collection>":[{record},...]} with one record
// per line. Texts are escaped as json_string.h says (the one escaping that
// quoril's output shares): every byte that is not part of a well-formed
// UTF-8 sequence is written \ufffd, so the document is valid whatever bytes
// the database holds.
// CSV: one table. With a collection, a header line of the field names and
// one line per record (the members are left out: they follow from the
// records); without, the members' names and one line of their values. Every
// line ends with CRLF; a field is quoted when it holds a quote, a comma, CR
// or LF; texts keep their bytes as stored; null is the empty field.
// Text: control bytes show as '?', so that a line stays one line; null shows
// as "-".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace playactivity_cli {

enum class Format { Text, Json, Csv };

// One value of a member, a record's field or a table's cell.
class Value {
 public:
  Value() = default;  // null
  static Value null() { return Value(); }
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
  // Seconds: a whole number for the machines, "1h 2m" for people.
  static Value duration(long long seconds) {
    Value v(Kind::Duration);
    v.number_ = seconds;
    return v;
  }

  // A moment in Unix seconds: ISO 8601 in UTC for the machines
  // ("2024-05-01T10:00:00Z"), local time with its offset for people
  // ("2024-05-01 12:00 +02:00"); null, and "-", outside the years 0000 to
  // 9999.
  static Value moment(long long seconds) {
    Value v(Kind::Moment);
    v.number_ = seconds;
    return v;
  }

  enum class Kind { Null, Integer, Text, Boolean, Duration, Moment };
  Kind kind() const { return kind_; }
  long long number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  explicit Value(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Null;
  long long number_ = 0;
  std::string_view text_;
};

struct Member {
  const char* name;
  Value value;
};

// The records of a document: the collection's name and every record's fields.
// A column of a table for people. Columns are two spaces apart; each but the
// last is padded to `width` characters (a longer cell pushes the rest on).
struct Column {
  const char* heading;  // null: no heading line for the table
  int width;
  bool alignRight;
};

// A field of an answer given as rows (Formatter::beginRows): its name for
// JSON and CSV, its column for people; a field whose column has no heading
// is for the machines only. `forPeople`, when set, gives the text that the
// table shows of a text value (a system folder's short name).
struct Field {
  const char* name;
  Column column;
  std::string_view (*forPeople)(std::string_view text) = nullptr;
};

struct Collection {
  const char* name;
  const char* const* fields;  // the names; null when `described` gives them
  size_t fieldCount;
  const Field* described = nullptr;  // the fields of rows (Formatter::beginRows)
  std::string_view fieldName(size_t i) const { return described != nullptr ? described[i].name : fields[i]; }
};

// The collection of an answer given as rows of `fields`.
template <size_t Count>
constexpr Collection rowsOf(const char* name, const Field (&fields)[Count]) {
  return {name, nullptr, Count, fields};
}

class Formatter {
 public:
  Formatter(std::FILE* out, Format format) : out_(out), format_(format) {}
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  Format format() const { return format_; }
  bool forPeople() const { return format_ == Format::Text; }

  // JSON and CSV: opens the document with its members and, when
  // `collection` is given, its collection.
  void begin(const Member* members, size_t memberCount, const Collection* collection = nullptr);
  // JSON: closes the collection and opens `next` after it (a document of
  // two collections). CSV holds one table, so a command that offers CSV
  // keeps to one collection.
  void nextCollection(const Collection* next);
  // JSON and CSV: one record, a value per field of the collection.
  void record(const Value* values);
  // JSON: closes the document.
  void end();
  // A whole document without records.
  void object(const Member* members, size_t memberCount) {
    begin(members, memberCount);
    end();
  }

  // Text: a table's columns; their headings when the first has one.
  void beginTable(const Column* columns, size_t columnCount);
  // Text: one row of the table, a cell per column.
  void row(const Value* cells);
  // An answer given once for every format: the members, then rows of the
  // fields, each row a value per field. JSON and CSV write a document of
  // the members and a record per row (begin, record, end); text writes a
  // table of the fields that have a heading.
  void beginRows(const Member* members, size_t memberCount, const Collection& rows);
  void addRow(const Value* values);
  void endRows() { end(); }

  // Text: one line, printf's format and arguments, then a line end.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void writeValue(const Value& value);
  void writeCell(const Value& value, const Column& column, bool last);
  void writeCsvRecord(const Value* values, size_t count);
  // Whether no field after `field` has a column for people.
  bool isLastShown(size_t field) const;

  std::FILE* out_;
  Format format_;
  const Collection* collection_ = nullptr;
  const Column* columns_ = nullptr;
  size_t columnCount_ = 0;
  bool firstRecord_ = true;
};

// A count and its noun for people: "0 sessions", "1 session", "2 sessions".
// The plural is the noun with an "s" unless given.
class Counted {
 public:
  Counted(long long count, const char* noun, const char* plural = nullptr);
  const char* text() const { return text_; }

 private:
  char text_[64];
};

}  // namespace playactivity_cli
