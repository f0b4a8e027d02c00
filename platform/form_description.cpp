// The readable form description (resources/*.form): UTF-8 text, one statement per line.
//
//   form      := control                      (exactly one, the form itself)
//   control   := "Begin" TYPE NAME ["(" INDEX ")"]
//                  { property | persisted | control }
//                "End"
//   persisted := "Persisted" { property } "End"   (at most once per control)
//   property  := KEY ":" KIND "=" VALUE
//
//   TYPE, NAME, KEY   letters, digits and "_", not starting with a digit, 1 to 255 bytes
//   INDEX             decimal, 0 to 2147483647 (a control array's member)
//   KIND and VALUE    i16, i32   decimal with an optional "-", or hexadecimal "0x…" / "&H…"
//                                giving the bit pattern (at most 4 / 8 digits: &H8000000F)
//                     bool       True or False (any case)
//                     f32, f64   decimal number ("7335", "-1.5", "1e-3"); f32 must fit
//                     text       "…" with the escapes \\ \" \n \r \t \xHH (a byte)
//                     bytes      file("relative/path"), resolved against the description's
//                                folder and read whole; or hex "…" (pairs of hex digits, spaces
//                                between bytes allowed; hex "" is empty)
//
// Words ("Begin", "End", "Persisted", kinds, True/False, file, hex) are matched without regard
// to case. Indentation is free; blank lines are ignored; "#" starts a comment that runs to the
// end of the line (outside a quoted value). A key given twice in one property set is an error,
// as is anything after the form's "End". Every error names its line: "line 12: …".
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/form_data.h"

namespace tarvix {
namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr int kMaxDepth = 64;  // as deep as the binary form data may nest
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ParseError {
  int line;
  std::string message;
};

// Reads the pieces of one line from left to right.
class LineScanner {
 public:
  LineScanner(std::string_view text, int line) : text_(text), line_(line) {}

  void SkipSpaces() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }
  // Nothing but spaces and an optional comment is left.
  bool AtEnd() {
    SkipSpaces();
    return pos_ == text_.size() || text_[pos_] == '#';
  }
  bool Peek(char c) {
    SkipSpaces();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  bool Accept(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  void Expect(char c, const char* what) {
    if (!Accept(c)) Fail(std::string("expected ") + what);
  }
  // A run of letters, digits and "_" (it may start with a digit: numbers are words too).
  std::string_view Word() {
    SkipSpaces();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsIdentifierChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::string Identifier(const char* what) {
    const std::string_view word = Word();
    if (word.empty() || !IsIdentifierStart(word.front())) Fail(std::string("expected ") + what);
    if (word.size() > kMaxNameLength) Fail(std::string(what) + " longer than 255 bytes");
    return std::string(word);
  }
  // Everything up to the end of the line or a comment, without trailing spaces.
  std::string_view Rest() {
    SkipSpaces();
    std::size_t end = text_.find('#', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view rest = text_.substr(pos_, end - pos_);
    while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
    pos_ = end;
    return rest;
  }
  // A double-quoted string with the escapes \\ \" \n \r \t \xHH.
  std::string Quoted() {
    Expect('"', "'\"'");
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) Fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
          const int high = pos_ + 1 < text_.size() ? HexDigit(text_[pos_]) : -1;
          const int low = high >= 0 ? HexDigit(text_[pos_ + 1]) : -1;
          if (low < 0) Fail("\\x needs two hexadecimal digits");
          out.push_back(static_cast<char>(high * 16 + low));
          pos_ += 2;
          break;
        }
        default: Fail(std::string("unknown escape \\") + e);
      }
    }
  }
  void ExpectEnd() {
    if (!AtEnd()) Fail("unexpected text after the statement");
  }
  [[noreturn]] void Fail(std::string message) const { throw ParseError{line_, std::move(message)}; }

 private:
  std::string_view text_;
  int line_;
  std::size_t pos_ = 0;
};

// An integer of the given width: decimal, or a hexadecimal bit pattern.
template <typename Int>
Int ParseInteger(LineScanner& line) {
  using Unsigned = std::make_unsigned_t<Int>;
  std::string_view text = line.Rest();
  if (text.size() > 2 && (SameWord(text.substr(0, 2), "0x") || SameWord(text.substr(0, 2), "&h"))) {
    text.remove_prefix(2);
    if (text.size() > sizeof(Int) * 2) line.Fail("hexadecimal value too long");
    Unsigned bits = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
    if (ec != std::errc() || end != text.data() + text.size()) line.Fail("bad hexadecimal value");
    return static_cast<Int>(bits);
  }
  Int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) line.Fail("integer out of range");
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) line.Fail("bad integer");
  return value;
}

template <typename Float>
Float ParseFloat(LineScanner& line) {
  const std::string_view text = line.Rest();
  Float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) line.Fail("number out of range");
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    line.Fail("bad number");
  }
  return value;
}

std::vector<uint8_t> ParseHexBytes(LineScanner& line) {
  const std::string digits = line.Quoted();
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size();) {
    if (IsSpace(digits[i])) {
      ++i;
      continue;
    }
    const int high = HexDigit(digits[i]);
    const int low = i + 1 < digits.size() ? HexDigit(digits[i + 1]) : -1;
    if (high < 0 || low < 0) line.Fail("hex bytes need pairs of hexadecimal digits");
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

class DescriptionParser {
 public:
  DescriptionParser(std::string_view text, const std::string& baseDirectory, std::vector<std::string>* filesRead)
      : text_(text), baseDirectory_(baseDirectory), filesRead_(filesRead) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);  // a byte-order mark
  }

  void Parse(ControlRecord& form) {
    std::optional<LineScanner> line = NextStatement();
    if (!line) throw ParseError{std::max(lineNumber_, 1), "no form in the description"};
    ParseControl(*line, form, 1);
    if (std::optional<LineScanner> more = NextStatement()) more->Fail("text after the form's End");
  }

 private:
  // The next line that holds a statement, or nothing at the end of the text.
  std::optional<LineScanner> NextStatement() {
    while (pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view content = text_.substr(pos_, end - pos_);
      if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
      pos_ = end + 1;
      ++lineNumber_;
      LineScanner line(content, lineNumber_);
      if (!line.AtEnd()) return line;
    }
    return std::nullopt;
  }

  LineScanner NextStatementOrFail(const char* what) {
    std::optional<LineScanner> line = NextStatement();
    if (!line) throw ParseError{lineNumber_, std::string("the description ends inside ") + what};
    return *line;
  }

  // `line` holds "Begin TYPE NAME[(INDEX)]"; reads up to the matching "End".
  void ParseControl(LineScanner& line, ControlRecord& record, int depth) {
    if (!SameWord(line.Word(), "Begin")) line.Fail("expected Begin");
    if (depth > kMaxDepth) line.Fail("controls nested too deeply");
    record.type = line.Identifier("a control type");
    record.name = line.Identifier("a control name");
    if (line.Accept('(')) {
      const std::string_view digits = line.Word();
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), record.index);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        line.Fail("a control-array index is a number from 0 to 2147483647");
      }
      line.Expect(')', "')' after the index");
    }
    line.ExpectEnd();
    bool persistedSeen = false;
    while (true) {
      LineScanner statement = NextStatementOrFail("a control");
      LineScanner probe = statement;
      const std::string_view word = probe.Word();
      if (SameWord(word, "End") && probe.AtEnd()) return;
      if (SameWord(word, "Begin")) {
        ParseControl(statement, record.children.emplace_back(), depth + 1);
      } else if (SameWord(word, "Persisted") && probe.AtEnd()) {
        if (persistedSeen) statement.Fail("a second Persisted block in one control");
        persistedSeen = true;
        ParsePersisted(record.persisted);
      } else {
        ParseProperty(statement, record.properties);
      }
    }
  }

  void ParsePersisted(PropertyBag& bag) {
    while (true) {
      LineScanner statement = NextStatementOrFail("a Persisted block");
      LineScanner probe = statement;
      if (SameWord(probe.Word(), "End") && probe.AtEnd()) return;
      ParseProperty(statement, bag);
    }
  }

  void ParseProperty(LineScanner& line, PropertyBag& bag) {
    const std::string key = line.Identifier("a property key, Begin or End");
    line.Expect(':', "':' after the key");
    const std::string_view kind = line.Word();
    line.Expect('=', "'=' after the kind");
    if (bag.Contains(key)) line.Fail("the key \"" + key + "\" is given twice");
    PropertyValue value;
    if (SameWord(kind, "i16")) {
      value = ParseInteger<int16_t>(line);
    } else if (SameWord(kind, "i32")) {
      value = ParseInteger<int32_t>(line);
    } else if (SameWord(kind, "bool")) {
      const std::string_view word = line.Word();
      if (SameWord(word, "True")) {
        value = true;
      } else if (SameWord(word, "False")) {
        value = false;
      } else {
        line.Fail("expected True or False");
      }
    } else if (SameWord(kind, "f32")) {
      value = ParseFloat<float>(line);
    } else if (SameWord(kind, "f64")) {
      value = ParseFloat<double>(line);
    } else if (SameWord(kind, "text")) {
      value = line.Quoted();
    } else if (SameWord(kind, "bytes")) {
      value = ParseBytes(line);
    } else {
      line.Fail("unknown kind \"" + std::string(kind) + "\" (i16, i32, bool, f32, f64, text or bytes)");
    }
    line.ExpectEnd();
    bag.Write(key, value);
  }

  std::vector<uint8_t> ParseBytes(LineScanner& line) {
    const std::string_view source = line.Word();
    if (SameWord(source, "hex")) return ParseHexBytes(line);
    if (!SameWord(source, "file")) line.Fail("expected file(\"…\") or hex \"…\"");
    line.Expect('(', "'(' after file");
    const std::string name = line.Quoted();
    line.Expect(')', "')' after the file name");
    return ReadFile(line, name);
  }

  std::vector<uint8_t> ReadFile(LineScanner& line, const std::string& name) {
    namespace fs = std::filesystem;
    const auto utf8 = [](const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); };
    const fs::path path = utf8(baseDirectory_) / utf8(name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) line.Fail("cannot read \"" + name + "\": no such file");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxFileSize) line.Fail("cannot read \"" + name + "\": too large or unreadable");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        in.peek() != std::ifstream::traits_type::eof()) {
      line.Fail("cannot read \"" + name + "\"");
    }
    if (filesRead_ != nullptr) {
      const std::u8string text = path.lexically_normal().generic_u8string();
      filesRead_->emplace_back(text.begin(), text.end());
    }
    return bytes;
  }

  std::string_view text_;
  const std::string& baseDirectory_;
  std::vector<std::string>* filesRead_;
  std::size_t pos_ = 0;
  int lineNumber_ = 0;
};

}  // namespace

bool ParseFormDescription(const std::string& text, const std::string& baseDirectory, ControlRecord& form,
                          std::string* error, std::vector<std::string>* filesRead) {
  ControlRecord parsed;
  try {
    DescriptionParser(text, baseDirectory, filesRead).Parse(parsed);
  } catch (const ParseError& failure) {
    if (error != nullptr) *error = "line " + std::to_string(failure.line) + ": " + failure.message;
    return false;
  }
  form = std::move(parsed);
  return true;
}

bool ParseFormDescription(const std::string& text, const std::string& baseDirectory, ControlRecord& form,
                          std::string* error) {
  return ParseFormDescription(text, baseDirectory, form, error, nullptr);
}

}  // namespace tarvix
