// SPDX-License-Identifier: MIT
#pragma once
// The one writer of what kv6240ctl prints and saves as JSON or CSV: a
// record of named fields in the order they were added. A parameter's value
// is added as the text RealValueText gives it ("1.0000", "-1"), so a value
// has one form wherever it is printed, reported or saved.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv6240::cli {

class Record {
 public:
  // `json` is a JSON number as it stands.
  Record& number(std::string_view key, std::string json);
  Record& number(std::string_view key, long long value);
  Record& text(std::string_view key, const std::string& value);
  Record& flag(std::string_view key, bool value);
  Record& record(std::string_view key, Record value);
  Record& records(std::string_view key, std::vector<Record> values);

  // One line, no blanks.
  std::string json() const;
  // Indented by `indent` blanks a level, with a newline at the end.
  std::string jsonIndented(int indent = 4) const;

  // The keys and the values of the fields that are no record nor list, as
  // CSV lines (no newline): a text with a comma, a quote or a line break is
  // quoted.
  std::string csvHeader() const;
  std::string csvLine() const;

 private:
  enum class Kind : std::uint8_t { Scalar, Text, Object, List };
  struct Field {
    std::string key;
    Kind kind;
    std::string scalar;  // JSON text of a number or a boolean; the text itself
    std::vector<Record> children;  // one for an object
  };
  void write(std::string& out, int indent, int depth) const;

  std::vector<Field> fields_;
};

// One CSV cell: as it stands, or quoted with its quotes doubled when it
// holds a comma, a quote or a line break.
std::string CsvCell(const std::string& text);

}  // namespace kv6240::cli
