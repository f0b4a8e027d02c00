// imgtool: the image engine on the command line, for people and for shell tests.
//
//   imgtool [--no-zlib] info FILE [--icon W,H,BPP]
//   imgtool [--no-zlib] decode FILE OUT [--format raw|bmp|png] [--icon W,H,BPP] [--keep-original]
//   imgtool [--no-zlib] render SRC OUT --canvas W,H[,#AARRGGBB] [drawing options]
//   imgtool [--no-zlib] effect SRC OUT (--mirror x|y|xy | --inverse | --key #RRGGBB [--revert] |
//                                       --shadow D[,#RRGGBB] | --resize W,H | --checker N)
//   imgtool [--no-zlib] region SRC [--style 0|1|2]
//
// Every command loads its input through LoadImage, which hands the file's bytes to the engine's
// loader chain, and writes images through WriteImage (raw bytes, SaveToStream or
// SaveToStream_PNG). Errors leave through ToolError and are printed once, in main, as one
// "error: ..." line: exit 1 when the input cannot be read, decoded or written, 2 when the command
// line is wrong.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/premultiply.h"
#include "imaging/c32bppDIB.h"
#include "os/file_handle.h"
#include "os/runtime_fault.h"
#include "os/zlib_binding.h"

namespace tarvix {
namespace {

// Exit statuses main can return besides the 0 of a successful run function: kExitFailure for input
// that cannot be read, decoded or written, and for any other exception main catches; kExitUsage
// for a wrong command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Carries both the text main prints after "error: " and the exit status main returns, so a failure
// deep inside parsing or loading needs no error path of its own back to main.
class ToolError : public std::exception {
 public:
  ToolError(std::string message, int exitCode) : message_(std::move(message)), exitCode_(exitCode) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int ExitCode() const { return exitCode_; }

 private:
  std::string message_;
  int exitCode_;
};

// Both are [[noreturn]] and always throw, so code after a failed check never runs and a function
// returning a value may end with one of them, as FormatOfOutput does.
[[noreturn]] void Fail(const std::string& message) { throw ToolError(message, kExitFailure); }
[[noreturn]] void UsageError(const std::string& message) { throw ToolError(message, kExitUsage); }

// ---- Command-line model ----------------------------------------------------------------------

struct OptionRule {
  std::string_view name;  // with the leading "--"
  // When true, ParseCommandArgs takes the value from "--name=value" or from the next argument;
  // when false, "--name=value" is a usage error and the option maps to an empty string.
  bool takesValue;
};

// Declared ahead so that ParsedArgs can point back at the command it was parsed for;
// FormatOfOutput asks that command whether it accepts --format.
struct Command;

struct ParsedArgs {
  const Command* command = nullptr;
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;  // flags map to ""

  // The map's transparent comparator std::less<> lets find take a string_view without building a
  // std::string. Has is how flags are read; Value gives nullopt for an absent option and "" for a
  // present flag.
  bool Has(std::string_view name) const { return options.find(name) != options.end(); }
  std::optional<std::string> Value(std::string_view name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

struct Command {
  std::string_view name;
  std::string_view synopsis;
  std::string_view help;
  std::vector<std::string_view> positionals;  // names, all required
  std::vector<OptionRule> options;
  // Called by Run with the parsed arguments. positional then holds exactly as many entries as
  // positionals names, in the same order, so a run function may index it directly; its return
  // value is the exit status.
  int (*run)(const ParsedArgs&);

  // FormatOfOutput uses this to word its error message for commands with and without --format.
  bool Accepts(std::string_view option) const {
    return std::any_of(options.begin(), options.end(), [&](const OptionRule& rule) { return rule.name == option; });
  }
};

// The one place where a command's arguments are read. "--name value" and "--name=value" are
// both accepted; "--help" is handled by the caller before this runs.
ParsedArgs ParseCommandArgs(const Command& command, std::span<char* const> args) {
  ParsedArgs parsed;
  parsed.command = &command;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Anything shorter than three characters or without the leading "--" is positional, so "-",
    // "--" and "-x" land here and are caught, if at all, only by the count check below.
    if (arg.size() < 3 || !arg.starts_with("--")) {
      parsed.positional.emplace_back(arg);
      continue;
    }
    // For "--at=3,4", equals is 4, the name "--at" and the value "3,4"; without '=', find returns
    // npos and substr keeps the whole argument as the name.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const OptionRule* rule = nullptr;
    for (const OptionRule& option : command.options) {
      if (option.name == name) rule = &option;
    }
    if (rule == nullptr) {
      UsageError("unknown option " + std::string(name) + " for " + std::string(command.name));
    }
    std::string value;
    if (rule->takesValue) {
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value whatever it looks like, so "--at --size" gives
        // --at the value "--size"; the index moves past it so it is not read again.
        value = args[++i];
      } else {
        UsageError(std::string(name) + " needs a value");
      }
    } else if (equals != std::string_view::npos) {
      UsageError(std::string(name) + " takes no value");
    }
    // A repeated option overwrites its earlier value: "--opacity 50 --opacity 80" leaves "80".
    parsed.options[std::string(name)] = value;
  }
  // Counted only after every argument has been read, so an unknown option or a missing value is
  // reported before a wrong number of positionals.
  if (parsed.positional.size() != command.positionals.size()) {
    std::string expected;
    for (const std::string_view positional : command.positionals) expected.append(" ").append(positional);
    UsageError(std::string(command.name) + " takes" + expected + " (see imgtool " +
               std::string(command.name) + " --help)");
  }
  return parsed;
}

// ---- Option values ---------------------------------------------------------------------------

// Splits "a,b,c" at commas (an empty text gives one empty part).
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  // Each pass takes the text before the next comma and drops it together with the comma: "32,,8"
  // gives "32", "" and "8", and "a," gives "a" and "". The parts are views into `text`'s storage,
  // which must outlive them.
  for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos; text.remove_prefix(comma + 1)) {
    parts.push_back(text.substr(0, comma));
  }
  parts.push_back(text);
  return parts;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts an optional '-' but no '+', no spaces and no "0x"; a number outside
  // int32_t's range gives an error, and trailing text leaves stop short of end, so "12px" and
  // "99999999999" both give nullopt.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// Whole numbers separated by commas, exactly as many as `parts` holds.
bool ParseIntegers(std::span<const std::string_view> parts, std::span<int32_t> values) {
  // A count mismatch fails before any number is read, so "32,32" against three values is refused;
  // when a later part is bad, the values before it have already been written.
  if (parts.size() != values.size()) return false;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto value = ParseInteger(parts[k]);
    if (!value) return false;
    values[k] = *value;
  }
  return true;
}

// The values of an option written as `form` (for example "W,H" or "X,Y,W,H"); one number per
// comma-separated name. Fails the command line when the text does not fit.
std::vector<int32_t> IntegersOption(std::string_view option, std::string_view form, const std::string& text) {
  // The form only supplies the count: "X,Y,W,H" splits into four names, so exactly four whole
  // numbers must follow.
  std::vector<int32_t> values(SplitAtCommas(form).size());
  if (!ParseIntegers(SplitAtCommas(text), values)) {
    UsageError(std::string(option) + " takes " + std::string(form) + " (whole numbers), not '" + text + "'");
  }
  return values;
}

// A finite decimal number such as 12.5 or -30.
float FloatOption(std::string_view option, const std::string& text) {
  char* end = nullptr;
  // strtof sets end just past the last character it used, and the whole text must be used, so
  // "12.5x" is refused; a value too large for float comes back as infinity and fails isfinite, as
  // do "inf" and "nan".
  const float value = std::strtof(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
    UsageError(std::string(option) + " takes a number, not '" + text + "'");
  }
  return value;
}

// A colour as written on the command line: #RRGGBB, or #AARRGGBB where `withAlpha` allows it
// (alpha FF when left out). Straight, not premultiplied.
struct Color {
  // The defaults make opaque black; CanvasRequest sets alpha to 0 for its transparent default.
  uint8_t alpha = 255, red = 0, green = 0, blue = 0;

  // The engine's colour value, 0x00BBGGRR.
  uint32_t SystemColor() const { return red | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue) << 16; }
};

Color ParseColor(std::string_view option, std::string_view text, bool withAlpha) {
  const std::string_view form = withAlpha ? "#RRGGBB or #AARRGGBB" : "#RRGGBB";
  // Skips the leading character, or nothing for an empty text, where min keeps substr in range;
  // whether that character really was '#' is checked below.
  const std::string_view digits = text.substr(std::min<std::size_t>(1, text.size()));
  uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  // All digits are read in base 16 as one number: "#80FF0000" gives 0x80FF0000, so alpha 0x80, red
  // 0xFF, green and blue 0; "#336699" leaves alpha at 255.
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
  // Only six digits, or eight where alpha is allowed, pass: "#FFF" is always refused, and so is an
  // eight-digit colour for --key or --shadow.
  const bool sized = digits.size() == 6 || (withAlpha && digits.size() == 8);
  if (!text.starts_with('#') || !sized || error != std::errc() || stop != end) {
    UsageError(std::string(option) + " takes a colour " + std::string(form) + ", not '" + std::string(text) + "'");
  }
  Color color;
  if (digits.size() == 8) color.alpha = static_cast<uint8_t>(value >> 24);
  color.red = static_cast<uint8_t>(value >> 16);
  color.green = static_cast<uint8_t>(value >> 8);
  color.blue = static_cast<uint8_t>(value);
  return color;
}

// ---- Loading and writing files ---------------------------------------------------------------

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  FileHandle file = OpenFileHandle(path, true);
  if (!file.IsValid()) Fail("cannot open " + path);
  // A negative size means the length could not be found. An empty file gives an empty vector
  // without any read, which LoadImage then reports as too short.
  const int64_t size = file.Size();
  if (size < 0) Fail("cannot read " + path);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (!bytes.empty() && !file.ReadExact(bytes.data(), bytes.size())) Fail("cannot read " + path);
  return bytes;
}

void WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  FileHandle file = OpenFileHandle(path, false);
  if (!file.IsValid() || !file.Write(bytes.data(), bytes.size())) Fail("cannot write " + path);
}

// An icon or cursor entry request: width, height, bit depth (0 lets the decoder choose).
struct IconRequest {
  // Without --icon, ParseIconRequest returns this default: width and height 0 and a depth of 32,
  // which is what the decoder receives.
  int32_t width = 0, height = 0, bitDepth = 32;
};

struct LoadOptions {
  bool keepOriginal = false;
  IconRequest icon;
};

IconRequest ParseIconRequest(const ParsedArgs& args) {
  const auto value = args.Value("--icon");
  if (!value) return {};
  const std::vector<int32_t> numbers = IntegersOption("--icon", "W,H,BPP", *value);
  // Width and height may be 0 and the depth 0 to 32: "48,48,0" asks for a 48x48 entry at the
  // decoder's choice of depth, while "32,32,64" or "-1,32,32" is a usage error.
  if (numbers[0] < 0 || numbers[1] < 0 || numbers[2] < 0 || numbers[2] > 32) {
    UsageError("--icon takes W,H,BPP (for example 32,32,32), not '" + *value + "'");
  }
  return {numbers[0], numbers[1], numbers[2]};
}

// Whether the bytes start like a format the engine decodes, so that a failure can say whether
// the file was damaged or of another kind.
bool LooksLikeKnownFormat(std::span<const uint8_t> bytes) {
  // Compares byte by byte after casting each char to uint8_t, because "\x89" is a negative value
  // where char is signed.
  auto startsWith = [&](std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  };
  // The icon and cursor test reads the four-byte header: two zero bytes, a type of 1 or 2, then a
  // zero.
  const bool icon = bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0;
  return startsWith("\x89PNG\r\n\x1a\n") || startsWith("GIF87a") || startsWith("GIF89a") || startsWith("BM") || icon;
}

// Fills `dib` from the file at `path` through the engine's loader chain, or fails with the reason.
void LoadImage(const std::string& path, c32bppDIB& dib, const LoadOptions& options) {
  // The file is read before decoding, so a missing or unreadable file is exit 1 with "cannot open"
  // or "cannot read" and never reaches the loader chain.
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  bool loaded = false;
  // A RuntimeFault from the engine becomes exit 1 with the fault's text appended; any other
  // exception passes on to main.
  try {
    loaded = dib.LoadPicture_Stream(bytes, options.icon.width, options.icon.height, 0, 0, options.keepOriginal,
                                    options.icon.bitDepth);
  } catch (const RuntimeFault& fault) {
    Fail("cannot decode " + path + ": " + fault.what());
  }
  // When the loaders decline, the message is chosen in order: files under 57 bytes are too short,
  // bytes that match no known start are another format, and anything that starts like PNG, GIF, a
  // bitmap or an icon is reported as undecodable.
  if (loaded) return;
  if (bytes.size() < 57) Fail("unsupported image format (too short to be an image): " + path);
  if (!LooksLikeKnownFormat(bytes)) Fail("unsupported image format: " + path);
  Fail("cannot decode " + path);
}

// ---- Writing images --------------------------------------------------------------------------

enum class OutputFormat { Raw, Bmp, Png };

std::string Lowercase(std::string_view text) {
  // Only ASCII letters are folded, which lets FormatNamed accept "PNG" or "Bmp".
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<OutputFormat> FormatNamed(std::string_view name) {
  const std::string lower = Lowercase(name);
  if (lower == "raw") return OutputFormat::Raw;
  if (lower == "bmp") return OutputFormat::Bmp;
  if (lower == "png") return OutputFormat::Png;
  return std::nullopt;
}

// --format wins (for the commands that take it); otherwise OUT's extension decides.
OutputFormat FormatOfOutput(const ParsedArgs& args, const std::string& out) {
  // An unknown --format name is a usage error even when OUT's extension would have named a format.
  if (const auto name = args.Value("--format")) {
    if (const auto format = FormatNamed(*name)) return *format;
    UsageError("unknown output format '" + *name + "' (raw, bmp or png)");
  }
  // The dot must come after the last slash or backslash, so "out.v2/image" has no extension, while
  // "image.PNG" gives Png through the case-folding FormatNamed.
  const std::size_t dot = out.find_last_of('.');
  const std::size_t slash = out.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    if (const auto format = FormatNamed(std::string_view(out).substr(dot + 1))) return *format;
  }
  // Of the commands that write an image, only decode lists --format, so render and effect are told
  // to rename OUT instead.
  const bool formatOption = args.command != nullptr && args.command->Accepts("--format");
  UsageError("cannot tell the output format from " + out +
             (formatOption ? "; add --format raw|bmp|png" : "; name it .raw, .bmp or .png"));
}

// The output format, checked before anything is read so that a run that cannot finish fails
// early: the engine's own PNG encoder compresses through zlib, and without zlib only GDI+ could
// write a PNG.
OutputFormat ChooseOutputFormat(const ParsedArgs& args, const std::string& out) {
  const OutputFormat format = FormatOfOutput(args, out);
  if (format == OutputFormat::Png) {
    // A default image serves only to ask the engine what it has. After --no-zlib, Run has already
    // emptied the zlib candidates before any command runs, so this refuses png output unless the
    // engine reports GDI+.
    const c32bppDIB probe;
    if (!probe.isZlibEnabled() && !probe.isGDIplusEnabled()) {
      Fail("cannot write png: the PNG encoder needs zlib, which was not found");
    }
  }
  return format;
}

// Writes the image to `out`: raw is the buffer's bytes, bmp comes from SaveToStream, png from
// SaveToStream_PNG. Nothing is written when the engine cannot encode the image.
void WriteImage(const c32bppDIB& image, const std::string& out, OutputFormat format) {
  if (format == OutputFormat::Raw) {
    // Raw output is the buffer as held: ByteCount bytes from BitsPointer, with no header.
    WriteWholeFile(out, std::span<const uint8_t>(image.BitsPointer(), image.ByteCount()));
    return;
  }
  std::vector<uint8_t> bytes;
  // Encoding finishes before WriteWholeFile opens OUT, so when the engine cannot encode, OUT is
  // never opened.
  if (format == OutputFormat::Bmp && !image.SaveToStream(bytes)) Fail("cannot encode the image as bmp");
  if (format == OutputFormat::Png && !image.SaveToStream_PNG(bytes)) Fail("cannot encode the image as png");
  WriteWholeFile(out, bytes);
}

// ---- info, decode ----------------------------------------------------------------------------

int RunInfo(const ParsedArgs& args) {
  c32bppDIB dib;
  // The bytes are kept so that an icon's entries can be listed.
  LoadImage(args.positional[0], dib, {.keepOriginal = true, .icon = ParseIconRequest(args)});
  // type is the engine's numeric image type code, and alpha is 1 when the engine reports that the
  // image's alpha channel is used.
  std::printf("width=%d height=%d type=%d alpha=%d\n", static_cast<int>(dib.Width()),
              static_cast<int>(dib.Height()), static_cast<int>(dib.ImageType()), dib.Alpha() ? 1 : 0);
  std::vector<std::array<int32_t, 4>> entries;
  // SourceIconSizes fills `entries` from the bytes kept by keepOriginal and returns how many lines
  // to print; each entry holds width, height, bit depth and colour count, printed with entry
  // numbers from 1.
  const int32_t count = dib.SourceIconSizes(entries);
  for (int32_t k = 0; k < count; ++k) {
    const auto& e = entries[static_cast<std::size_t>(k)];
    std::printf("entry=%d width=%d height=%d bpp=%d colors=%d\n", static_cast<int>(k + 1), static_cast<int>(e[0]),
                static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3]));
  }
  return 0;
}

int RunDecode(const ParsedArgs& args) {
  const std::string& out = args.positional[1];
  // The output format and --icon are checked before FILE is read, so a bad OUT name or icon
  // request is exit 2 whatever the input.
  const OutputFormat format = ChooseOutputFormat(args, out);
  const IconRequest icon = ParseIconRequest(args);

  c32bppDIB dib;
  LoadImage(args.positional[0], dib, {.keepOriginal = args.Has("--keep-original"), .icon = icon});
  WriteImage(dib, out, format);
  return 0;
}

// ---- render ----------------------------------------------------------------------------------

// Render's placement and effect arguments, with Render's own defaults.
struct RenderArguments {
  // Render receives these values for any option left out; ParseRenderArguments overwrites only the
  // fields of options that were given.
  int32_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
  int32_t SrcX = 0, SrcY = 0, srcWidth = 0, srcHeight = 0;
  int32_t Opacity = 100, grayScale = -1;
  float LightAdjustment = 0, Angle = 0;
};

// A render option of whole numbers: its form (one name per number) and the arguments it sets.
struct NumbersOption {
  std::string_view option;
  std::string_view form;
  // Pointers to the members that receive the numbers, in the order the form names them; one field
  // per name in form, so IntegersOption returns exactly as many values as there are fields.
  std::vector<int32_t RenderArguments::*> fields;
};

RenderArguments ParseRenderArguments(const ParsedArgs& args) {
  using R = RenderArguments;
  // Built once. For "--src 4,0,16,8" the loop below sets SrcX 4, SrcY 0, srcWidth 16 and srcHeight
  // 8; any option not given keeps its default.
  static const std::vector<NumbersOption> numbers = {
      {"--at", "X,Y", {&R::destX, &R::destY}},
      {"--size", "W,H", {&R::destWidth, &R::destHeight}},
      {"--src", "X,Y,W,H", {&R::SrcX, &R::SrcY, &R::srcWidth, &R::srcHeight}},
      {"--opacity", "P", {&R::Opacity}},
      {"--gray", "G", {&R::grayScale}},
  };
  static const std::vector<std::pair<std::string_view, float R::*>> decimals = {
      {"--light", &R::LightAdjustment},
      {"--angle", &R::Angle},
  };
  RenderArguments parsed;
  for (const NumbersOption& rule : numbers) {
    const auto value = args.Value(rule.option);
    if (!value) continue;
    const std::vector<int32_t> values = IntegersOption(rule.option, rule.form, *value);
    // Assigns through the member pointers; values.size() matches fields.size() because both come
    // from the same form.
    for (std::size_t k = 0; k < values.size(); ++k) parsed.*rule.fields[k] = values[k];
  }
  for (const auto& [option, field] : decimals) {
    if (const auto value = args.Value(option)) parsed.*field = FloatOption(option, *value);
  }
  return parsed;
}

struct CanvasRequest {
  int32_t width = 0, height = 0;
  // Transparent black: alpha 0, with red, green and blue left at Color's default of 0.
  Color color{.alpha = 0};  // transparent
};

CanvasRequest ParseCanvas(const ParsedArgs& args) {
  const auto text = args.Value("--canvas");
  if (!text) UsageError("render needs --canvas W,H[,#AARRGGBB]");
  std::vector<std::string_view> parts = SplitAtCommas(*text);
  CanvasRequest canvas;
  // A third part is the colour, parsed with alpha allowed and then dropped so the size check sees
  // two parts: "64,48,#FF00FF00" is a 64x48 opaque green canvas. One part, or four, fail
  // ParseIntegers' count check below.
  if (parts.size() == 3) {
    canvas.color = ParseColor("--canvas", parts[2], true);
    parts.pop_back();
  }
  std::array<int32_t, 2> size{};
  // Widths and heights below 1 are refused here, before any image is made.
  if (!ParseIntegers(parts, size) || size[0] < 1 || size[1] < 1) {
    UsageError("--canvas takes W,H[,#AARRGGBB] with a width and height of at least 1, not '" + *text + "'");
  }
  canvas.width = size[0];
  canvas.height = size[1];
  return canvas;
}

// Every pixel of `image` becomes `color`, premultiplied.
void Fill(c32bppDIB& image, Color color) {
  // The bytes are laid out blue, green, red, alpha, and each colour channel is passed through
  // premul with the alpha, so the buffer holds premultiplied values.
  const std::array<uint8_t, 4> pixel = {premul(color.blue, color.alpha), premul(color.green, color.alpha),
                                        premul(color.red, color.alpha), color.alpha};
  uint8_t* bits = image.BitsPointer();
  // Copies the same four bytes at every fourth offset, across all ByteCount bytes.
  for (std::size_t offset = 0; offset < image.ByteCount(); offset += 4) std::copy(pixel.begin(), pixel.end(), bits + offset);
}

// A drawn canvas carries transparency when any pixel is not opaque; bmp output is then 32-bit.
void ClassifyCanvas(c32bppDIB& canvas) {
  const std::span<const uint8_t> bytes(canvas.BitsPointer(), canvas.ByteCount());
  bool translucent = false;
  // Looks at each alpha byte (offsets 3, 7, 11, ...) and stops at the first one that is not 255.
  for (std::size_t offset = 3; offset < bytes.size() && !translucent; offset += 4) translucent = bytes[offset] != 255;
  // Both the alpha flag and the image type follow from that scan, so a canvas left fully opaque
  // after drawing is written as a plain bitmap even when the source had transparency.
  canvas.SetAlpha(translucent);
  canvas.SetImageType(translucent ? image_type::kBitmapPremultipliedAlpha : image_type::kBitmap);
}

int RunRender(const ParsedArgs& args) {
  const std::string& out = args.positional[1];
  // Every command-line check here and in the three calls below runs before SRC is loaded, so a
  // usage error never depends on the input file.
  const OutputFormat format = ChooseOutputFormat(args, out);
  const CanvasRequest request = ParseCanvas(args);
  const RenderArguments a = ParseRenderArguments(args);
  if (args.Has("--nn") && args.Has("--hq")) UsageError("--nn and --hq exclude each other");

  c32bppDIB source;
  LoadImage(args.positional[0], source, {});
  // Interpolation is set only when one of the two flags is given; with neither, the engine's own
  // choice for the image stands.
  if (args.Has("--nn") || args.Has("--hq")) source.HighQualityInterpolation(args.Has("--hq"));

  c32bppDIB canvas;
  if (!canvas.InitializeDIB(request.width, request.height)) {
    Fail("cannot make a canvas of " + std::to_string(request.width) + "x" + std::to_string(request.height) + " pixels");
  }
  Fill(canvas, request.color);
  // --dest24 draws onto the canvas's device context, where the engine blends through a 24-bit
  // copy of the area and writes back blue, green and red only; otherwise into the canvas itself.
  const bool onDeviceContext = args.Has("--dest24");
  // With --dest24 the canvas is selected into a device context and Render gets that context with
  // no destination image; otherwise the context is 0 and Render draws into the canvas object
  // itself.
  const DeviceContext dc = onDeviceContext ? canvas.LoadDIBinDC(true) : 0;
  if (onDeviceContext && dc == 0) Fail("cannot select the canvas into a device context");
  const bool drawn = source.Render(dc, a.destX, a.destY, a.destWidth, a.destHeight, a.SrcX, a.SrcY, a.srcWidth,
                                   a.srcHeight, a.Opacity, true, true, onDeviceContext ? nullptr : &canvas,
                                   a.grayScale, a.LightAdjustment, a.Angle, args.Has("--center"));
  // The canvas leaves the device context before it is classified and written, whether or not
  // Render drew anything.
  if (onDeviceContext) canvas.LoadDIBinDC(false);
  // A Render that draws nothing is only a note on standard error; the filled canvas is still
  // written and the exit status stays 0.
  if (!drawn) std::fprintf(stderr, "note: nothing was drawn\n");
  ClassifyCanvas(canvas);
  WriteImage(canvas, out, format);
  return 0;
}

// ---- effect ----------------------------------------------------------------------------------

// Applies an effect to the loaded image, replacing it for effects that make a new image; false
// when the engine refuses.
using EffectAction = std::function<bool(std::unique_ptr<c32bppDIB>&)>;

// One effect: the option that chooses it, and how its value becomes the action. Values are
// checked before the image is loaded.
struct EffectRule {
  std::string_view option;
  // Called by RunEffect with the option's value ("" for a flag such as --inverse) and the whole
  // argument set, so an effect can also read a companion option such as --revert. It raises usage
  // errors and returns the action to run after loading.
  EffectAction (*prepare)(const std::string& value, const ParsedArgs& args);
};

EffectAction PrepareMirror(const std::string& value, const ParsedArgs&) {
  // Only exactly "x", "y" or "xy" pass, so "yx" is refused; the two axes then follow from which
  // letters appear.
  if (value != "x" && value != "y" && value != "xy") UsageError("--mirror takes x, y or xy, not '" + value + "'");
  const bool axisX = value.find('x') != std::string::npos;
  const bool axisY = value.find('y') != std::string::npos;
  return [=](std::unique_ptr<c32bppDIB>& image) { return image->MirrorImage(axisX, axisY); };
}

EffectAction PrepareInverse(const std::string&, const ParsedArgs&) {
  return [](std::unique_ptr<c32bppDIB>& image) { return image->MakeImageInverse(); };
}

EffectAction PrepareKey(const std::string& value, const ParsedArgs& args) {
  // The key becomes the engine's 0x00BBGGRR value: "#FF8000" gives red 0xFF, green 0x80, blue 0,
  // so 0x000080FF. An alpha part is not accepted here.
  const uint32_t key = ParseColor("--key", value, false).SystemColor();
  // --revert is read from the argument set, not from the value; RunEffect refuses it alongside any
  // effect other than --key.
  const bool revert = args.Has("--revert");
  return [=](std::unique_ptr<c32bppDIB>& image) { return image->MakeTransparent(key, revert); };
}

EffectAction PrepareShadow(const std::string& value, const ParsedArgs&) {
  // For "3,#202020", the depth comes from "3" and the colour from everything after "3,"; with "3"
  // alone the colour value is 0xC0C0C0. The depth is handed to the engine as parsed, without a
  // range check here.
  const std::vector<std::string_view> parts = SplitAtCommas(value);
  const std::string depthText(parts[0]);
  const int32_t depth = IntegersOption("--shadow", "D", depthText)[0];
  const uint32_t color = parts.size() > 1 ? ParseColor("--shadow", value.substr(depthText.size() + 1), false).SystemColor()
                                          : 0xC0C0C0;
  return [=](std::unique_ptr<c32bppDIB>& image) {
    // The shadow replaces the loaded image; a null result makes the action false.
    image = image->CreateDropShadow(depth, color);
    return image != nullptr;
  };
}

EffectAction PrepareResize(const std::string& value, const ParsedArgs&) {
  // Zero and negative sizes pass this parse and go straight to CopyImageTo.
  const std::vector<int32_t> size = IntegersOption("--resize", "W,H", value);
  return [=](std::unique_ptr<c32bppDIB>& image) {
    std::unique_ptr<c32bppDIB> copy;
    // The copy replaces the image even when CopyImageTo leaves it null, in which case the action
    // returns false.
    image->CopyImageTo(copy, size[0], size[1]);
    image = std::move(copy);
    return image != nullptr;
  };
}

EffectAction PrepareChecker(const std::string& value, const ParsedArgs&) {
  const int32_t squareSize = IntegersOption("--checker", "N", value)[0];
  if (squareSize < 1) UsageError("--checker takes a square size N of at least 1, not '" + value + "'");
  return [=](std::unique_ptr<c32bppDIB>& image) {
    auto board = std::make_unique<c32bppDIB>();
    // The board takes the loaded image's width and height, then replaces the image whether or not
    // it was made; RunEffect fails on the false result.
    const bool made = board->InitializeDIB(image->Width(), image->Height()) && board->CreateCheckerBoard(squareSize);
    image = std::move(board);
    return made;
  };
}

const std::vector<EffectRule>& EffectRules() {
  // This order is the order of the names in RunEffect's "needs one of" message, and decides which
  // effect is named first when two are given.
  static const std::vector<EffectRule> rules = {
      {"--mirror", PrepareMirror}, {"--inverse", PrepareInverse}, {"--key", PrepareKey},
      {"--shadow", PrepareShadow}, {"--resize", PrepareResize},   {"--checker", PrepareChecker},
  };
  return rules;
}

int RunEffect(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  const OutputFormat format = ChooseOutputFormat(args, out);
  const EffectRule* chosen = nullptr;
  std::string names;
  // The loop visits every rule so that `names` lists all effects for the "needs one of" message; a
  // second chosen effect stops it with a usage error naming both.
  for (const EffectRule& rule : EffectRules()) {
    names += (names.empty() ? "" : ", ") + std::string(rule.option);
    if (!args.Has(rule.option)) continue;
    if (chosen != nullptr) {
      UsageError("effect takes one effect, not both " + std::string(chosen->option) + " and " + std::string(rule.option));
    }
    chosen = &rule;
  }
  if (chosen == nullptr) UsageError("effect needs one of " + names);
  if (args.Has("--revert") && chosen->option != "--key") UsageError("--revert goes with --key");
  // value_or("") covers flag effects, which have no value. Preparing here, before LoadImage, makes
  // a bad effect value exit 2 without reading SRC.
  const EffectAction action = chosen->prepare(args.Value(chosen->option).value_or(""), args);

  auto image = std::make_unique<c32bppDIB>();
  LoadImage(in, *image, {});
  // Fails on a false action, a null image after a replacing effect, or an image without a handle;
  // in every such case nothing is written.
  if (!action(image) || image == nullptr || image->Handle() == 0) {
    Fail("the engine could not apply " + std::string(chosen->option) + " to " + in);
  }
  WriteImage(*image, out, format);
  return 0;
}

// ---- region ----------------------------------------------------------------------------------

bool AnySolidPixel(const c32bppDIB& image) {
  const std::span<const uint8_t> bytes(image.BitsPointer(), image.ByteCount());
  // Checks the alpha byte of each four-byte pixel; any non-zero alpha counts as solid.
  for (std::size_t offset = 3; offset < bytes.size(); offset += 4) {
    if (bytes[offset] != 0) return true;
  }
  return false;
}

int RunRegion(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  int32_t style = 0;
  if (const auto value = args.Value("--style")) {
    const auto parsed = ParseInteger(*value);
    // Only 0, 1 or 2 pass; "1x" or "3" is a usage error. Without --style the default 0 is used.
    if (!parsed || *parsed < 0 || *parsed > 2) UsageError("--style takes 0, 1 or 2, not '" + *value + "'");
    style = *parsed;
  }
  c32bppDIB image;
  LoadImage(in, image, {});
  const RegionHandle region = image.CreateRegion(style);
  // A null region is exit 1 unless the image has alpha and the scan below finds no solid pixel.
  if (region == nullptr) {
    // An image without a solid pixel has an empty region: no lines.
    if (image.Alpha() && !AnySolidPixel(image)) return 0;
    Fail("the engine could not make a region of " + in);
  }
  // Each rectangle goes out as "left top right bottom" on a line of its own, in the order Rects
  // returns them.
  for (const RegionRect& rect : region->Rects()) {
    std::printf("%d %d %d %d\n", static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
                static_cast<int>(rect.bottom));
  }
  return 0;
}

// ---- The command table -----------------------------------------------------------------------

const std::vector<Command>& Commands() {
  // Built once on first use. Run looks commands up here by name and PrintOverview lists their
  // synopses in this order; each entry's positionals decide how many positional arguments
  // ParseCommandArgs demands.
  static const std::vector<Command> commands = {
      {"info", "imgtool [--no-zlib] info FILE [--icon W,H,BPP]",
       "Loads FILE (PNG, GIF, icon or cursor, bitmap) and prints one line:\n"
       "  width=W height=H type=IMAGETYPE alpha=0|1\n"
       "IMAGETYPE is the image's type code (1 bitmap, 9 GIF, 10 PNG, 3/5/8/11/12 icon or cursor);\n"
       "alpha is 1 when the alpha channel carries transparency. For an icon or cursor, one more\n"
       "line per entry follows: entry=N width=W height=H bpp=B colors=C.\n"
       "  --icon W,H,BPP   the icon or cursor entry to choose (default: the decoder's choice\n"
       "                   for 32,32,32)\n",
       {"FILE"},
       {{"--icon", true}},
       RunInfo},
      {"decode",
       "imgtool [--no-zlib] decode FILE OUT [--format raw|bmp|png] [--icon W,H,BPP] [--keep-original]",
       "Loads FILE and writes the image to OUT.\n"
       "  --format raw|bmp|png   output format; without it OUT's extension decides\n"
       "                         (.raw, .bmp, .png).\n"
       "  --keep-original        keep the undecoded bytes with the image, as the engine's\n"
       "                         loaders do on request\n"
       "  --icon W,H,BPP         the icon or cursor entry to choose\n",
       {"FILE", "OUT"},
       {{"--format", true}, {"--keep-original", false}, {"--icon", true}},
       RunDecode},
      {"render",
       "imgtool [--no-zlib] render SRC OUT --canvas W,H[,#AARRGGBB] [--dest24] [--at X,Y] [--size W,H]\n"
       "          [--src X,Y,W,H] [--opacity P] [--gray G] [--light L] [--angle A] [--center] [--nn|--hq]",
       "Loads SRC, draws it with the engine's Render onto a new canvas and writes the canvas to\n"
       "OUT; OUT's extension (.raw, .bmp, .png) gives the format.\n"
       "  --canvas W,H[,#AARRGGBB]  the canvas: W x H pixels filled with the colour, given as\n"
       "                            straight alpha, red, green, blue (#RRGGBB is opaque);\n"
       "                            default transparent. Required.\n"
       "  --dest24         draw onto the canvas's device context instead of into the canvas:\n"
       "                   the engine blends through a 24-bit copy of the area and writes back\n"
       "                   blue, green and red, leaving the canvas's alpha as filled\n"
       "  --at X,Y         destination position (top-left corner; the centre with --center),\n"
       "                   default 0,0\n"
       "  --size W,H       destination size; 0 = the image's width or height (also with\n"
       "                   --src: give --size to draw a source rectangle unscaled); a\n"
       "                   negative value mirrors along that axis. Default 0,0\n"
       "  --src X,Y,W,H    source rectangle, y = 0 the top row; a size of 0 = the image's,\n"
       "                   a negative width or height mirrors. Default the whole image\n"
       "  --opacity P      constant opacity in percent, default 100 (150 draws at 50, 0 or\n"
       "                   less draws nothing)\n"
       "  --gray G         grey-scale formula 0..7 (-1, the default, keeps colour)\n"
       "  --light L        lightness offset in percent, -100..100 (default 0; other values\n"
       "                   count as 0)\n"
       "  --angle A        rotation in degrees, clockwise on the screen (default 0)\n"
       "  --center         --at gives the centre of the drawn image\n"
       "  --nn, --hq       resample with nearest neighbour or bilinear interpolation; default\n"
       "                   the engine's choice for a new image: bilinear where GDI+ is\n"
       "                   available, nearest neighbour otherwise (always on Linux)\n"
       "When Render draws nothing (an empty source rectangle, a destination outside the\n"
       "canvas), the line \"note: nothing was drawn\" goes to standard error and the canvas\n"
       "is written as filled; the exit status is still 0.\n",
       {"SRC", "OUT"},
       {{"--canvas", true},
        {"--dest24", false},
        {"--at", true},
        {"--size", true},
        {"--src", true},
        {"--opacity", true},
        {"--gray", true},
        {"--light", true},
        {"--angle", true},
        {"--center", false},
        {"--nn", false},
        {"--hq", false}},
       RunRender},
      {"effect",
       "imgtool [--no-zlib] effect SRC OUT (--mirror x|y|xy | --inverse | --key #RRGGBB [--revert]\n"
       "          | --shadow D[,#RRGGBB] | --resize W,H | --checker N)",
       "Loads SRC, applies one effect and writes the result to OUT; OUT's extension (.raw,\n"
       ".bmp, .png) gives the format.\n"
       "  --mirror x|y|xy       flip left-right (x), top-bottom (y) or both\n"
       "  --inverse             invert the colours, keeping the alpha\n"
       "  --key #RRGGBB         make the opaque pixels of this colour transparent\n"
       "    --revert            instead make the fully transparent pixels this colour, opaque\n"
       "  --shadow D[,#RRGGBB]  write the soft drop shadow of the image's alpha, blurred over\n"
       "                        2D+1 pixels (D is limited to 0..10; the image grows by 2D each\n"
       "                        way), in the colour given (default #C0C0C0)\n"
       "  --resize W,H          a copy at W x H pixels (0 = the image's size; a negative size\n"
       "                        mirrors along that axis), resampled as the engine chooses\n"
       "  --checker N           a checkerboard of N x N squares, white and #C0C0C0, of the\n"
       "                        image's size (N at least 1)\n",
       {"SRC", "OUT"},
       {{"--mirror", true},
        {"--inverse", false},
        {"--key", true},
        {"--revert", false},
        {"--shadow", true},
        {"--resize", true},
        {"--checker", true}},
       RunEffect},
      {"region", "imgtool [--no-zlib] region SRC [--style 0|1|2]",
       "Loads SRC and prints the window region of its solid (alpha not 0) pixels, one rectangle\n"
       "\"left top right bottom\" per line (right and bottom exclusive). An image without\n"
       "transparency gives its whole rectangle.\n"
       "  --style 0|1|2    0: the bounding box (default); 1: one span per row, from its first\n"
       "                   to its last solid pixel; 2: every run of solid pixels\n",
       {"SRC"},
       {{"--style", true}},
       RunRegion},
  };
  return commands;
}

void PrintOverview(std::FILE* stream) {
  std::fprintf(stream, "imgtool: the Tarvix image engine on the command line\n\nUsage:\n");
  for (const Command& command : Commands()) {
    // %.*s takes an explicit length, because a string_view's data need not end with a null
    // character.
    std::fprintf(stream, "  %.*s\n", static_cast<int>(command.synopsis.size()), command.synopsis.data());
  }
  std::fprintf(stream,
               "\nGlobal options (before the command):\n"
               "  --no-zlib   behave as on a system without zlib: the engine's own inflate,\n"
               "              no chunk CRC checks\n"
               "  --help      this text; imgtool COMMAND --help describes one command\n"
               "\nExit status: 0 on success, 1 when the input cannot be read or decoded or the output\n"
               "cannot be written, 2 for a wrong command line; errors are one \"error: ...\" line on\n"
               "standard error.\n");
}

void PrintCommandHelp(const Command& command) {
  std::printf("Usage: %.*s\n\n%.*s", static_cast<int>(command.synopsis.size()), command.synopsis.data(),
              static_cast<int>(command.help.size()), command.help.data());
  // The notes on output formats are added only for commands with an OUT positional: decode, render
  // and effect.
  if (std::find(command.positionals.begin(), command.positionals.end(), "OUT") != command.positionals.end()) {
    std::printf(
        "\nOutput formats: raw is the pixel buffer exactly: premultiplied B,G,R,A, rows bottom-up,\n"
        "width*height*4 bytes. bmp is a 32-bit bitmap file when the image has transparency\n"
        "(premultiplied B,G,R,A), otherwise 24-bit. png is written by the engine's own encoder\n"
        "(or GDI+ where available), which needs zlib: with --no-zlib it fails.\n");
  }
}

// Both spellings count as help, before the command name and after it.
bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

int Run(std::span<char* const> args) {
  std::size_t next = 0;
  bool noZlib = false;
  // Global options are read up to the first argument not starting with '-', which is taken as the
  // command name; a help option here ends the run with the overview, even after --no-zlib.
  for (; next < args.size(); ++next) {
    const std::string_view arg = args[next];
    if (IsHelp(arg)) {
      PrintOverview(stdout);
      return 0;
    }
    if (arg == "--no-zlib") {
      noZlib = true;
    } else if (arg.starts_with("-")) {
      UsageError("unknown option " + std::string(arg) + " (see imgtool --help)");
    } else {
      break;
    }
  }
  // Global options alone, or no arguments at all, are a usage error.
  if (next == args.size()) UsageError("no command given (see imgtool --help)");

  const std::string_view name = args[next];
  const Command* command = nullptr;
  for (const Command& candidate : Commands()) {
    if (candidate.name == name) command = &candidate;
  }
  if (command == nullptr) UsageError("unknown command '" + std::string(name) + "' (see imgtool --help)");

  const std::span<char* const> rest = args.subspan(next + 1);
  // A help request anywhere after the command wins over everything else, even over arguments
  // ParseCommandArgs would refuse; as the scan sees every argument, an option value spelled
  // "--help" also counts.
  for (const char* arg : rest) {
    if (IsHelp(arg)) {
      PrintCommandHelp(*command);
      return 0;
    }
  }
  const ParsedArgs parsed = ParseCommandArgs(*command, rest);
  // Zlib is switched off after the arguments have parsed and before the command runs, so every
  // check that reads the engine's zlib state, ChooseOutputFormat's included, sees it off.
  if (noZlib) SetZlibCandidates({});
  return command->run(parsed);
}

}  // namespace
}  // namespace tarvix

int main(int argc, char** argv) {
  try {
    // argv[0], the program name, is skipped; argc is guarded so that an argc of 0 gives an empty
    // span instead of a negative size.
    return tarvix::Run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
  } catch (const tarvix::ToolError& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return error.ExitCode();
  } catch (const std::bad_alloc&) {
    // Caught ahead of the std::exception handler, since std::bad_alloc derives from std::exception
    // and would otherwise be printed with its own what() text.
    std::fprintf(stderr, "error: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
  }
  return tarvix::kExitFailure;
}
