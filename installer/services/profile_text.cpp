// INI text read and written line by line, the way the profile-string functions treat a file.
#include "installer/services/profile_text.h"

#include <cctype>
#include <vector>

namespace tarvix {

namespace {

// Only spaces and tabs count as blanks; an all-blank text gives an empty one.
std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// One line of the file, without its line break.
struct Line {
  // The line as read, less a final CR; WriteProfileText copies it back out unchanged.
  std::string text;
  std::optional<std::string> section;  // set for a "[name]" line
  std::optional<std::string> key;      // set for a "key=value" line
  // Trimmed and still quoted; empty unless key is set.
  std::string value;
};

// A final LF yields no empty last line, because the loop stops when at reaches the end: "a\n\nb"
// gives "a", "" and "b". A line starting with [ is a header even if it holds =, and "[ x" without
// ] names "x".
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = text.substr(at, end - at);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    const std::string trimmed = Trim(line.text);
    if (!trimmed.empty() && trimmed.front() == '[') {
      const std::size_t close = trimmed.find(']');
      line.section = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (const std::size_t equals = trimmed.find('='); equals != std::string::npos) {
      line.key = Trim(trimmed.substr(0, equals));
      line.value = Trim(trimmed.substr(equals + 1));
    }
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// The lines of `section`: [first, last) after its header; first == npos when it is missing.
struct SectionRange {
  // end is the index of the next header of any name, or the line count.
  std::size_t header = std::string::npos;
  std::size_t end = 0;
};

// Only the first matching header counts. The following header, whatever its name, closes the
// range, so the lines of a repeated section are never seen.
SectionRange FindSection(const std::vector<Line>& lines, const std::string& section) {
  SectionRange range;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].section) continue;
    if (range.header != std::string::npos) {
      range.end = i;
      return range;
    }
    if (EqualNoCase(*lines[i].section, Trim(section))) range.header = i;
  }
  range.end = lines.size();
  return range;
}

}  // namespace

std::optional<std::string> ReadProfileText(const std::string& text, const std::string& section, const std::string& key) {
  const std::vector<Line> lines = SplitLines(text);
  const SectionRange range = FindSection(lines, section);
  if (range.header == std::string::npos) return std::nullopt;
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    if (!lines[i].key || !EqualNoCase(*lines[i].key, Trim(key))) continue;
    const std::string& value = lines[i].value;
    // Quotes come off only when the same quote closes the value: 'abc' gives abc, while a lone "
    // stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      return value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

std::string WriteProfileText(const std::string& text, const std::string& section, const std::string& key,
                             const std::string& value) {
  // The value is written as given, untrimmed.
  std::string entry = Trim(key);
  entry += '=';
  entry += value;
  std::vector<Line> lines = SplitLines(text);
  const SectionRange range = FindSection(lines, section);
  std::vector<std::string> out;
  out.reserve(lines.size() + 2);
  for (const Line& line : lines) out.push_back(line.text);
  if (range.header == std::string::npos) {
    std::string header(1, '[');
    header += Trim(section);
    header += ']';
    out.push_back(std::move(header));
    out.push_back(entry);
  } else {
    // insertAt follows the last non-blank line of the section, so for "[a]", "x=1", "", "[b]" a
    // new key goes at index 2, ahead of the blank line.
    std::size_t insertAt = range.header + 1;
    bool replaced = false;
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
      if (lines[i].key && EqualNoCase(*lines[i].key, Trim(key))) {
        // out still lines up with lines index for index, because nothing is inserted until after
        // this loop.
        out[i] = entry;
        replaced = true;
        break;
      }
      if (!Trim(lines[i].text).empty()) insertAt = i + 1;
    }
    if (!replaced) out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
  }
  std::string result;
  // Each line, the added ones included, is followed by CR LF, the last one as well.
  for (const std::string& line : out) {
    result += line;
    result += "\r\n";
  }
  return result;
}

}  // namespace tarvix
