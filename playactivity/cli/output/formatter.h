// What every command prints, in one of three formats chosen by one value:
// text for people, one JSON document (RFC 8259) or CSV (RFC 4180).
//
// A command gives its answer once, as named members and rows of named
// fields (beginRows, addRow, nextRows, endRows; `object` for members alone),
// and the formatter writes it in the format asked for:
// - for JSON and CSV a document: the members (totals, the inputs it used),
//   then its collections of records, a record per row;
// - for people, a table per collection: the fields that have a column, in
//   the collection's order for the table, aligned. A field may be for
//   people only (a cell made of several fields) or for the machines only;
//   a value may carry the text people see of it ("open" for a missing end).
//   The members reach people as the command's own lines (`line`), which the
//   other formats do not write.
//
// JSON: {"<member>":value,...,"<collection>":[{record},...],...} with one
// record per line. Texts are escaped as json_string.h says (the one escaping
// that quoril's output shares): every byte that is not part of a well-formed
// UTF-8 sequence is written \ufffd, so the document is valid whatever bytes
// the database holds.
// CSV: one table. With a collection, a header line of the field names and
// one line per record of the first collection (the members and any later
// collection are left out: CSV holds one table); without, the members'
// names and one line of their values. Every line ends with CRLF; a field is
// quoted when it holds a quote, a comma, CR or LF; texts keep their bytes as
// stored; null is the empty field.
// Text: control bytes in a cell show as '?', so that a line stays one line;
// null shows as "-".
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

  // The same value, shown to people as `text` (which must outlive it):
  // "open" for the end of a session still running.
  Value shownAs(std::string_view text) const {
    Value v = *this;
    v.shown_ = text;
    v.hasShown_ = true;
    return v;
  }

  enum class Kind { Null, Integer, Text, Boolean, Duration, Moment };
  Kind kind() const { return kind_; }
  long long number() const { return number_; }
  std::string_view text() const { return text_; }
  bool hasShown() const { return hasShown_; }
  std::string_view shown() const { return shown_; }

 private:
  explicit Value(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Null;
  bool hasShown_ = false;
  long long number_ = 0;
  std::string_view text_;
  std::string_view shown_;
};

struct Member {
  const char* name;
  Value value;
};

// A column of a table for people. Columns are two spaces apart; each but the
// last is padded to `width` characters (a longer cell pushes the rest on).
// A table shows a line of headings when one of its columns has a heading.
struct Column {
  const char* heading;  // null: none
  int width;
  bool alignRight;
  bool shown() const { return width >= 0; }
};

// The column of a field that people do not see.
constexpr Column kForMachines{nullptr, -1, false};

// A field of an answer's rows: its name for JSON and CSV, its column for
// people. A field without a name is a cell for people only, made of other
// fields; one whose column is kForMachines is for JSON and CSV only.
// `forPeople`, when set, gives the text that the table shows of a text
// value (a system folder's short name).
struct Field {
  const char* name;
  Column column;
  std::string_view (*forPeople)(std::string_view text) = nullptr;
};

// A collection of records: its name and its rows' fields, and the order in
// which people's table shows them (when not given, the fields' order).
struct Collection {
  const char* name;
  const Field* fields;
  size_t fieldCount;
  const unsigned char* tableOrder = nullptr;  // indices into `fields`
  size_t tableCount = 0;
};

template <size_t Count>
constexpr Collection rowsOf(const char* name, const Field (&fields)[Count]) {
  return {name, fields, Count};
}
template <size_t Count, size_t Shown>
constexpr Collection rowsOf(const char* name, const Field (&fields)[Count], const unsigned char (&tableOrder)[Shown]) {
  return {name, fields, Count, tableOrder, Shown};
}

class Formatter {
 public:
  Formatter(std::FILE* out, Format format) : out_(out), format_(format) {}
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  Format format() const { return format_; }
  bool forPeople() const { return format_ == Format::Text; }

  // The answer: its members, then rows of the collection's fields, each row
  // a value per field; `nextRows` goes on with the rows of another
  // collection (JSON: the document's next member; text: a table of its own;
  // CSV: nothing, as it holds one table).
  void beginRows(const Member* members, size_t memberCount, const Collection& rows);
  void addRow(const Value* values);
  void nextRows(const Collection& rows);
  void endRows();
  // An answer of members alone: a JSON object, or CSV's two lines.
  void object(const Member* members, size_t memberCount);

  // Text: one line of a text from the data, each control byte shown as '?'.
  void shownLine(std::string_view text);
  // Text: one line, printf's format and arguments, then a line end.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void writeMembersAlone(const Member* members, size_t memberCount);
  void writeMembers(const Member* members, size_t memberCount);
  void writeCsvHeader();
  void writeHeadings();
  void writeRecord(const Value* values);
  void writeTableRow(const Value* values);
  void writeValue(const Value& value);
  void writeCell(const Value& value, const Column& column, bool last);
  // The table's columns, in order: the shown fields.
  size_t tableCount() const;
  size_t tableField(size_t column) const;

  std::FILE* out_;
  Format format_;
  Collection rows_{nullptr, nullptr, 0};
  bool hasRows_ = false;
  bool firstRecord_ = true;
  bool leftOut_ = false;  // CSV: the rows of a later collection
};

class Counted {
 public:
  Counted(long long count, const char* noun, const char* plural = nullptr);
  const char* text() const { return text_; }

 private:
  char text_[64];
};

}  // namespace playactivity_cli
