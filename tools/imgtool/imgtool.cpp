// imgtool: the image engine on the command line, for people and for shell tests.
//
//   imgtool [--no-zlib] info FILE
//   imgtool [--no-zlib] decode FILE OUT [--format raw|bmp|png] [--keep-original]
//
// Every command loads its input through LoadImage, which hands the file's bytes to the engine's
// loader chain. Errors leave through ToolError and are printed once, in main, as one "error: ..."
// line: exit 1 when the input cannot be read, decoded or written, 2 when the command line is wrong.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/file_handle.h"
#include "codecs/runtime_fault.h"
#include "codecs/zlib_binding.h"
#include "imaging/c32bppDIB.h"

namespace tarvix {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

class ToolError : public std::exception {
 public:
  ToolError(std::string message, int exitCode) : message_(std::move(message)), exitCode_(exitCode) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int ExitCode() const { return exitCode_; }

 private:
  std::string message_;
  int exitCode_;
};

[[noreturn]] void Fail(const std::string& message) { throw ToolError(message, kExitFailure); }
[[noreturn]] void UsageError(const std::string& message) { throw ToolError(message, kExitUsage); }

// ---- Command-line model ----------------------------------------------------------------------

struct OptionRule {
  std::string_view name;  // with the leading "--"
  bool takesValue;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;  // flags map to ""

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
  int (*run)(const ParsedArgs&);
};

// The one place where a command's arguments are read. "--name value" and "--name=value" are
// both accepted; "--help" is handled by the caller before this runs.
ParsedArgs ParseCommandArgs(const Command& command, std::span<char* const> args) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 3 || !arg.starts_with("--")) {
      parsed.positional.emplace_back(arg);
      continue;
    }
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
        value = args[++i];
      } else {
        UsageError(std::string(name) + " needs a value");
      }
    } else if (equals != std::string_view::npos) {
      UsageError(std::string(name) + " takes no value");
    }
    parsed.options[std::string(name)] = value;
  }
  if (parsed.positional.size() != command.positionals.size()) {
    std::string expected;
    for (const std::string_view positional : command.positionals) expected += " " + std::string(positional);
    UsageError(std::string(command.name) + " takes" + expected + " (see imgtool " +
               std::string(command.name) + " --help)");
  }
  return parsed;
}

// ---- Loading and writing files ---------------------------------------------------------------

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  FileHandle file = OpenFileHandle(path, true);
  if (!file.IsValid()) Fail("cannot open " + path);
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
  int32_t width = 0, height = 0, bitDepth = 32;
};

struct LoadOptions {
  bool keepOriginal = false;
  IconRequest icon;
};

IconRequest ParseIconRequest(const ParsedArgs& args) {
  IconRequest request;
  const auto value = args.Value("--icon");
  if (!value) return request;
  int width = 0, height = 0, depth = 0;
  char extra = 0;
  if (std::sscanf(value->c_str(), "%d,%d,%d%c", &width, &height, &depth, &extra) != 3 || width < 0 || height < 0 ||
      depth < 0 || depth > 32) {
    UsageError("--icon takes W,H,BPP (for example 32,32,32), not '" + *value + "'");
  }
  return {width, height, depth};
}

// Whether the bytes start like a format the engine decodes, so that a failure can say whether
// the file was damaged or of another kind.
bool LooksLikeKnownFormat(std::span<const uint8_t> bytes) {
  auto startsWith = [&](std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  };
  const bool icon = bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0;
  return startsWith("\x89PNG\r\n\x1a\n") || startsWith("GIF87a") || startsWith("GIF89a") || startsWith("BM") || icon;
}

// Fills `dib` from the file at `path` through the engine's loader chain, or fails with the reason.
void LoadImage(const std::string& path, c32bppDIB& dib, const LoadOptions& options) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  bool loaded = false;
  try {
    loaded = dib.LoadPicture_Stream(bytes, options.icon.width, options.icon.height, 0, 0, options.keepOriginal,
                                    options.icon.bitDepth);
  } catch (const RuntimeFault& fault) {
    Fail("cannot decode " + path + ": " + fault.what());
  }
  if (loaded) return;
  if (bytes.size() < 57) Fail("unsupported image format (too short to be an image): " + path);
  if (!LooksLikeKnownFormat(bytes)) Fail("unsupported image format: " + path);
  Fail("cannot decode " + path);
}

// ---- Commands --------------------------------------------------------------------------------

int RunInfo(const ParsedArgs& args) {
  c32bppDIB dib;
  // The bytes are kept so that an icon's entries can be listed.
  LoadImage(args.positional[0], dib, {.keepOriginal = true, .icon = ParseIconRequest(args)});
  std::printf("width=%d height=%d type=%d alpha=%d\n", static_cast<int>(dib.Width()),
              static_cast<int>(dib.Height()), static_cast<int>(dib.ImageType()), dib.Alpha() ? 1 : 0);
  std::vector<std::array<int32_t, 4>> entries;
  const int32_t count = dib.SourceIconSizes(entries);
  for (int32_t k = 0; k < count; ++k) {
    const auto& e = entries[static_cast<std::size_t>(k)];
    std::printf("entry=%d width=%d height=%d bpp=%d colors=%d\n", static_cast<int>(k + 1), static_cast<int>(e[0]),
                static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3]));
  }
  return 0;
}

enum class OutputFormat { Raw, Bmp, Png };

std::string Lowercase(std::string_view text) {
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

// --format wins; otherwise OUT's extension decides.
OutputFormat ChooseOutputFormat(const ParsedArgs& args, const std::string& out) {
  if (const auto name = args.Value("--format")) {
    if (const auto format = FormatNamed(*name)) return *format;
    UsageError("unknown output format '" + *name + "' (raw, bmp or png)");
  }
  const std::size_t dot = out.find_last_of('.');
  const std::size_t slash = out.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    if (const auto format = FormatNamed(std::string_view(out).substr(dot + 1))) return *format;
  }
  UsageError("cannot tell the output format from " + out + "; add --format raw|bmp|png");
}

int RunDecode(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  const OutputFormat format = ChooseOutputFormat(args, out);
  // Checked before decoding, so that nothing is read for a run that cannot finish.
  if (format == OutputFormat::Bmp) Fail("bmp output is not available yet");
  if (format == OutputFormat::Png) Fail("png output is not available yet");
  const IconRequest icon = ParseIconRequest(args);

  c32bppDIB dib;
  LoadImage(in, dib, {.keepOriginal = args.Has("--keep-original"), .icon = icon});
  WriteWholeFile(out, std::span<const uint8_t>(dib.BitsPointer(), dib.ByteCount()));
  return 0;
}

const std::vector<Command>& Commands() {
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
       "                         (.raw, .bmp, .png). raw is the pixel buffer exactly:\n"
       "                         premultiplied B,G,R,A, rows bottom-up, width*height*4 bytes.\n"
       "                         bmp and png output are not available yet.\n"
       "  --keep-original        keep the undecoded bytes with the image, as the engine's\n"
       "                         loaders do on request\n"
       "  --icon W,H,BPP         the icon or cursor entry to choose\n",
       {"FILE", "OUT"},
       {{"--format", true}, {"--keep-original", false}, {"--icon", true}},
       RunDecode},
  };
  return commands;
}

void PrintOverview(std::FILE* stream) {
  std::fprintf(stream, "imgtool: the Tarvix image engine on the command line\n\nUsage:\n");
  for (const Command& command : Commands()) {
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

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

int Run(std::span<char* const> args) {
  std::size_t next = 0;
  bool noZlib = false;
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
  if (next == args.size()) UsageError("no command given (see imgtool --help)");

  const std::string_view name = args[next];
  const Command* command = nullptr;
  for (const Command& candidate : Commands()) {
    if (candidate.name == name) command = &candidate;
  }
  if (command == nullptr) UsageError("unknown command '" + std::string(name) + "' (see imgtool --help)");

  const std::span<char* const> rest = args.subspan(next + 1);
  for (const char* arg : rest) {
    if (IsHelp(arg)) {
      std::printf("Usage: %.*s\n\n%.*s", static_cast<int>(command->synopsis.size()),
                  command->synopsis.data(), static_cast<int>(command->help.size()), command->help.data());
      return 0;
    }
  }
  const ParsedArgs parsed = ParseCommandArgs(*command, rest);
  if (noZlib) SetZlibCandidates({});
  return command->run(parsed);
}

}  // namespace
}  // namespace tarvix

int main(int argc, char** argv) {
  try {
    return tarvix::Run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
  } catch (const tarvix::ToolError& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return error.ExitCode();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "error: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
  }
  return tarvix::kExitFailure;
}
