// SPDX-License-Identifier: MIT
#include "cli/record.h"

#include "cli/output.h"

namespace kv6240::cli {

// The text goes into the JSON unquoted and unchecked, so the caller must pass a valid JSON token.
// The integer overload and flag() both end here.
Record& Record::number(std::string_view key, std::string json) {
  fields_.push_back({std::string(key), Kind::Scalar, std::move(json), {}});
  return *this;
}

Record& Record::number(std::string_view key, long long value) { return number(key, std::to_string(value)); }

Record& Record::text(std::string_view key, const std::string& value) {
  fields_.push_back({std::string(key), Kind::Text, value, {}});
  return *this;
}

Record& Record::flag(std::string_view key, bool value) { return number(key, value ? "true" : "false"); }

// The nested record is kept as the single element of children, which write() relies on when it
// takes front().
Record& Record::record(std::string_view key, Record value) {
  fields_.push_back({std::string(key), Kind::Object, {}, {std::move(value)}});
  return *this;
}

Record& Record::records(std::string_view key, std::vector<Record> values) {
  fields_.push_back({std::string(key), Kind::List, {}, std::move(values)});
  return *this;
}

// Writes this record and, by recursion, its children. `depth` is the level of the closing brace:
// fields stand one level deeper, and the records of a list two, between its brackets. With indent
// 4 at depth 0, a field gets 4 blanks and a listed record 8. An indent of 0 turns off line breaks
// and blanks alike.
void Record::write(std::string& out, int indent, int depth) const {
  const bool pretty = indent > 0;
  auto newline = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  out += '{';
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    if (i > 0) out += ',';
    newline(depth + 1);
    out += JsonString(f.key);
    out += pretty ? ": " : ":";
    switch (f.kind) {
      case Kind::Scalar: out += f.scalar; break;
      case Kind::Text: out += JsonString(f.scalar); break;
      case Kind::Object: f.children.front().write(out, indent, depth + 1); break;
      case Kind::List:
        out += '[';
        for (std::size_t k = 0; k < f.children.size(); ++k) {
          if (k > 0) out += ',';
          newline(depth + 2);
          f.children[k].write(out, indent, depth + 2);
        }
        // An empty list stays "[]" on one line.
        if (!f.children.empty()) newline(depth + 1);
        out += ']';
        break;
    }
  }
  if (!fields_.empty()) newline(depth);
  out += '}';
}

std::string Record::json() const {
  std::string out;
  write(out, 0, 0);
  return out;
}

std::string Record::jsonIndented(int indent) const {
  std::string out;
  write(out, indent, 0);
  return out + "\n";
}

// The text a,"b" becomes "a,""b""".
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Record::csvHeader() const {
  std::string out;
  for (const Field& f : fields_) {
    // csvLine() skips the same kinds, which keeps each value under its key.
    if (f.kind == Kind::Object || f.kind == Kind::List) continue;
    if (!out.empty()) out += ',';
    out += CsvCell(f.key);
  }
  return out;
}

std::string Record::csvLine() const {
  std::string out;
  // An empty `out` cannot stand for "no cell yet", since the first value may be an empty text: ""
  // followed by 5 must give ",5", not "5".
  bool first = true;
  for (const Field& f : fields_) {
    if (f.kind == Kind::Object || f.kind == Kind::List) continue;
    if (!first) out += ',';
    first = false;
    out += CsvCell(f.scalar);
  }
  return out;
}

}  // namespace kv6240::cli
