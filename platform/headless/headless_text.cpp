// Text on the headless window system: deterministic metrics and glyphs drawn as filled cells, and
// the classic system colours.
//
// Every character is a cell of the font's height (its size in points at 96 dots per inch); wide
// characters (CJK ideographs, kana, hangul, full-width forms) are square cells, all others half as
// wide. Lines break at line feeds, carriage returns and their pairs; with word wrap also between
// words and beside every wide character, and a word wider than the line keeps a line of its own,
// as the system's text drawing does. Spaces and tabs take a narrow cell and draw nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "os/utf.h"
#include "platform/headless/headless_window_system.h"

namespace tarvix {
namespace {

// The largest cell height: larger sizes are taken as this, so no layout can overflow.
constexpr int32_t kMaxCellHeight = 4096;

struct Glyph {
  enum class Kind { kVisible, kSpace, kBreak, kNone } kind = Kind::kVisible;
  bool wide = false;
};

// Malformed bytes follow the one rule of os/utf.h: each stands for one U+FFFD.
uint32_t NextCodePoint(const std::string& text, std::size_t& i) {
  return static_cast<uint32_t>(os::DecodeUtf8At(text, i));
}

// East Asian wide and full-width characters.
bool IsWide(uint32_t code) {
  return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0x303E) ||
         (code >= 0x3041 && code <= 0x33FF) || (code >= 0x3400 && code <= 0x4DBF) ||
         (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xA000 && code <= 0xA4CF) ||
         (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
         (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
         (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

std::vector<Glyph> Decode(const std::string& text) {
  std::vector<Glyph> glyphs;
  for (std::size_t i = 0; i < text.size();) {
    const uint32_t code = NextCodePoint(text, i);
    if (code == '\r') {
      if (i < text.size() && text[i] == '\n') ++i;  // CR LF is one break
      glyphs.push_back({Glyph::Kind::kBreak});
    } else if (code == '\n') {
      glyphs.push_back({Glyph::Kind::kBreak});
    } else if (code == ' ' || code == '\t') {
      glyphs.push_back({Glyph::Kind::kSpace});
    } else if (code < 0x20 || code == 0x7F) {
      glyphs.push_back({Glyph::Kind::kNone});
    } else {
      glyphs.push_back({Glyph::Kind::kVisible, IsWide(code)});
    }
  }
  return glyphs;
}

struct Metrics {
  int32_t height = 0, narrow = 0, wide = 0;
  int32_t Width(const Glyph& glyph) const {
    if (glyph.kind == Glyph::Kind::kBreak || glyph.kind == Glyph::Kind::kNone) return 0;
    return glyph.wide ? wide : narrow;
  }
};

Metrics MetricsOf(const FontSpec& font) {
  const Size narrow = HeadlessWindowSystem::CellSize(font, false);
  return {narrow.height, narrow.width, HeadlessWindowSystem::CellSize(font, true).width};
}

// A line: glyphs [begin, end) of the text and their width.
struct Line {
  std::size_t begin = 0, end = 0;
  int64_t width = 0;
};

// Breaks the glyphs into lines; wrapWidth <= 0 breaks only at line breaks. A word is a run of
// narrow visible glyphs, or one wide glyph; a line breaks before a word that would pass the
// width, and the spaces at such a break belong to no line.
std::vector<Line> LayOut(const std::vector<Glyph>& glyphs, const Metrics& metrics, int32_t wrapWidth) {
  std::vector<Line> lines;
  Line line;
  std::size_t i = 0;
  while (i < glyphs.size()) {
    const Glyph& glyph = glyphs[i];
    if (glyph.kind == Glyph::Kind::kBreak) {
      line.end = i;
      lines.push_back(line);
      line = {i + 1, i + 1, 0};
      ++i;
      continue;
    }
    // The next word and the spaces before it.
    std::size_t wordBegin = i;
    int64_t spaces = 0;
    while (wordBegin < glyphs.size() && glyphs[wordBegin].kind == Glyph::Kind::kSpace) {
      spaces += metrics.narrow;
      ++wordBegin;
    }
    std::size_t wordEnd = wordBegin;
    int64_t word = 0;
    while (wordEnd < glyphs.size()) {
      const Glyph& next = glyphs[wordEnd];
      if (next.kind == Glyph::Kind::kSpace || next.kind == Glyph::Kind::kBreak) break;
      if (next.wide && wordEnd > wordBegin) break;  // a wide glyph starts a word of its own
      word += metrics.Width(next);
      ++wordEnd;
      if (next.wide) break;
    }
    const bool fits = wrapWidth <= 0 || line.end == line.begin || line.width + spaces + word <= wrapWidth;
    if (!fits) {
      // Spaces at the end of a full line take no room; a word that does not fit starts the next.
      if (wordEnd > wordBegin) {
        lines.push_back(line);
        line = {wordBegin, wordBegin, 0};
      }
      spaces = 0;
    }
    line.width += spaces + word;
    line.end = wordEnd;
    i = wordEnd;
  }
  line.end = glyphs.size();
  lines.push_back(line);
  return lines;
}

// The classic colour scheme, in COLORREF order (0x00BBGGRR), by system colour index.
constexpr uint32_t kClassicColors[] = {
    0x00C0C0C0,  // 0 scroll bar
    0x00808000,  // 1 desktop (teal)
    0x00800000,  // 2 active caption (navy)
    0x00808080,  // 3 inactive caption
    0x00C0C0C0,  // 4 menu
    0x00FFFFFF,  // 5 window
    0x00000000,  // 6 window frame
    0x00000000,  // 7 menu text
    0x00000000,  // 8 window text
    0x00FFFFFF,  // 9 caption text
    0x00C0C0C0,  // 10 active border
    0x00C0C0C0,  // 11 inactive border
    0x00808080,  // 12 application workspace
    0x00800000,  // 13 highlight (navy)
    0x00FFFFFF,  // 14 highlight text
    0x00C0C0C0,  // 15 button face
    0x00808080,  // 16 button shadow
    0x00808080,  // 17 grey text
    0x00000000,  // 18 button text
    0x00C0C0C0,  // 19 inactive caption text
    0x00FFFFFF,  // 20 button highlight
    0x00000000,  // 21 3-D dark shadow
    0x00C0C0C0,  // 22 3-D light
    0x00000000,  // 23 tool tip text
    0x00E1FFFF,  // 24 tool tip background
    0x00000000,  // 25 (unused)
    0x00800000,  // 26 hot-tracked item
    0x00D08410,  // 27 active caption gradient
    0x00B5B5B5,  // 28 inactive caption gradient
    0x00800000,  // 29 menu highlight
    0x00C0C0C0,  // 30 menu bar
};

}  // namespace

Size HeadlessWindowSystem::CellSize(const FontSpec& font, bool wide) {
  // Sizes that are not positive numbers still give a one-pixel cell, never a negative one.
  const double pixels = font.size * 96.0 / 72.0;
  const int32_t height =
      pixels >= 1.0 ? static_cast<int32_t>(std::min(std::round(pixels), double{kMaxCellHeight})) : 1;
  return {wide ? height : std::max(1, (height + 1) / 2), height};
}

Size HeadlessWindowSystem::MeasureText(const FontSpec& font, const std::string& utf8, uint32_t format,
                                       int32_t wrapWidth) {
  const Metrics metrics = MetricsOf(font);
  const std::vector<Line> lines =
      LayOut(Decode(utf8), metrics, (format & text_format::kWordWrap) != 0 ? wrapWidth : 0);
  int64_t width = 0;
  for (const Line& line : lines) width = std::max(width, line.width);
  const int64_t height = static_cast<int64_t>(lines.size()) * metrics.height;
  return {static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)),
          static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX))};
}

void HeadlessWindowSystem::DrawText(DeviceContext dc, const FontSpec& font, const std::string& utf8, const Rect& box,
                                    uint32_t colorRef, uint32_t format) {
  if (box.Empty() || utf8.empty()) return;
  if ((colorRef & 0x80000000u) != 0) colorRef = SystemColor(static_cast<int32_t>(colorRef & 0xFF));
  const Metrics metrics = MetricsOf(font);
  const std::vector<Glyph> glyphs = Decode(utf8);
  const std::vector<Line> lines = LayOut(glyphs, metrics, (format & text_format::kWordWrap) != 0 ? box.Width() : 0);

  // Only the part of the box the text covers is read and written back.
  const int64_t textBottom = int64_t{box.top} + static_cast<int64_t>(lines.size()) * metrics.height;
  const Rect area{box.left, box.top, box.right, static_cast<int32_t>(std::min<int64_t>(textBottom, box.bottom))};
  IDibBackend& backend = DibBackend();
  Capture24 capture = backend.CaptureArea24(dc, area.left, area.top, area.Width(), area.Height());
  if (capture.bits == nullptr) return;

  const uint8_t bgr[3] = {static_cast<uint8_t>(colorRef >> 16), static_cast<uint8_t>(colorRef >> 8),
                          static_cast<uint8_t>(colorRef)};
  // Fills a cell, inset by a pixel on every side, within the captured area.
  const auto fill = [&](int64_t x, int32_t y, int32_t width) {
    const auto column = [&](int64_t at) {
      return static_cast<int32_t>(std::clamp<int64_t>(at, area.left, area.right));
    };
    const Rect cell = Rect{column(x + 1), y + 1, column(x + width - 1), y + metrics.height - 1}.Intersect(area);
    for (int32_t row = cell.top; row < cell.bottom; ++row) {
      // The capture is bottom-up.
      uint8_t* pixels = capture.bits + static_cast<std::size_t>(area.bottom - 1 - row) * capture.stride;
      for (int32_t col = cell.left; col < cell.right; ++col) {
        std::copy(bgr, bgr + 3, pixels + static_cast<std::size_t>(col - area.left) * 3);
      }
    }
  };

  int32_t y = box.top;
  for (const Line& line : lines) {
    if (y >= area.bottom) break;
    int64_t x = box.left;
    if ((format & text_format::kCenter) != 0) {
      x += (int64_t{box.Width()} - line.width) / 2;
    } else if ((format & text_format::kRight) != 0) {
      x = box.right - line.width;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const int32_t width = metrics.Width(glyphs[i]);
      if (x >= area.right) break;
      if (glyphs[i].kind == Glyph::Kind::kVisible && x + width > area.left) fill(x, y, width);
      x += width;
    }
    y += metrics.height;
  }
  backend.WriteBackArea24(capture);
  backend.ReleaseCapture24(capture);
}

uint32_t HeadlessWindowSystem::SystemColor(int32_t index) {
  constexpr auto count = static_cast<int32_t>(std::size(kClassicColors));
  return index >= 0 && index < count ? kClassicColors[index] : 0;
}

}  // namespace tarvix
