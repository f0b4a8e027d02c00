// Reads a built TarvixSetup.exe by its PE structures, without loading it, and checks what the
// shipped program must carry:
//   - the program itself is built for the build's processor;
//   - "CUSTOM" 101 is a console program and 103 a library, both PE files for that same processor
//     (the installer writes them out and runs 101, which loads 103);
//   - "CUSTOM" 102 starts with the 7z signature;
//   - "CUSTOM" 104 records the SHA-256 of 101, 102 and 103 as they are in the program (the record
//     the installer checks its payload against before it installs);
//   - the program imports only libraries every Windows has (it is linked statically: no C++,
//     compiler or thread run-time libraries beside it);
//   - its manifest asks for administrator rights.
// Portable C++ with no system header, so that it runs natively on the 32-bit build's output,
// which this machine cannot run, and under Wine in the 64-bit build. It is built with the
// installer's own SHA-256 (installer/sha256.cpp) and record reader (installer/payload_check.cpp).
//
//   installer_executable_check EXE win32|win64
// Prints one line per check; exit status 0 when all pass, 1 when one fails, 2 for a wrong command
// line or an unreadable file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/payload_check.h"
#include "installer/sha256.h"

namespace {

// ---- Bytes, read little-endian (the byte order of every PE field) with bounds checked.

class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  size_t size() const { return data_.size(); }
  std::optional<uint32_t> U16(uint64_t at) const { return Little(at, 2); }
  std::optional<uint32_t> U32(uint64_t at) const { return Little(at, 4); }
  std::optional<std::string_view> Span(uint64_t at, uint64_t length) const {
    if (at > data_.size() || length > data_.size() - at) return std::nullopt;
    return std::string_view(data_).substr(static_cast<size_t>(at), static_cast<size_t>(length));
  }

 private:
  std::optional<uint32_t> Little(uint64_t at, unsigned width) const {
    const auto span = Span(at, width);
    if (!span) return std::nullopt;
    uint32_t value = 0;
    for (unsigned i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>((*span)[i]);
    return value;
  }
  std::string data_;
};

// ---- The PE image: headers, sections, and the two data directories read here.

constexpr uint32_t kMachineI386 = 0x014c;
constexpr uint32_t kMachineAmd64 = 0x8664;
constexpr uint32_t kFileIsDll = 0x2000;         // COFF characteristics
constexpr uint32_t kSubsystemConsole = 3;       // optional header
constexpr uint32_t kDirectoryImport = 1;
constexpr uint32_t kDirectoryResource = 2;
constexpr uint32_t kResourceManifest = 24;      // RT_MANIFEST
constexpr uint32_t kHighBit = 0x80000000u;

struct Section {
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

struct PeImage {
  uint32_t machine = 0;
  uint32_t characteristics = 0;
  uint32_t subsystem = 0;
  uint32_t importRva = 0, importSize = 0;
  uint32_t resourceRva = 0, resourceSize = 0;
  std::vector<Section> sections;
};

// Parses the headers; nullopt for anything that is not a well-formed PE file.
std::optional<PeImage> ParsePe(const Bytes& bytes) {
  const auto dos = bytes.Span(0, 2);
  const auto peOffset = bytes.U32(0x3C);  // e_lfanew
  if (!dos || *dos != "MZ" || !peOffset) return std::nullopt;
  const auto signature = bytes.Span(*peOffset, 4);
  if (!signature || *signature != std::string_view("PE\0\0", 4)) return std::nullopt;
  const uint64_t coff = *peOffset + 4ull;
  const auto machine = bytes.U16(coff);
  const auto sectionCount = bytes.U16(coff + 2);
  const auto optionalSize = bytes.U16(coff + 16);
  const auto characteristics = bytes.U16(coff + 18);
  const uint64_t optional = coff + 20;
  const auto magic = bytes.U16(optional);
  if (!machine || !sectionCount || !optionalSize || !characteristics || !magic) return std::nullopt;
  // PE32 (0x10b) and PE32+ (0x20b) differ in where the data directories start.
  uint64_t directories = 0;
  if (*magic == 0x10b) {
    directories = optional + 96;
  } else if (*magic == 0x20b) {
    directories = optional + 112;
  } else {
    return std::nullopt;
  }
  const auto directoryCount = bytes.U32(directories - 4);
  const auto subsystem = bytes.U16(optional + 68);
  if (!directoryCount || !subsystem) return std::nullopt;

  PeImage image;
  image.machine = *machine;
  image.characteristics = *characteristics;
  image.subsystem = *subsystem;
  auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
    if (index >= *directoryCount) return true;  // absent
    const auto r = bytes.U32(directories + 8ull * index);
    const auto s = bytes.U32(directories + 8ull * index + 4);
    if (!r || !s) return false;
    rva = *r;
    size = *s;
    return true;
  };
  if (!directory(kDirectoryImport, image.importRva, image.importSize) ||
      !directory(kDirectoryResource, image.resourceRva, image.resourceSize)) {
    return std::nullopt;
  }
  const uint64_t table = optional + *optionalSize;
  for (uint32_t i = 0; i < *sectionCount; ++i) {
    const uint64_t at = table + 40ull * i;
    const auto virtualSize = bytes.U32(at + 8), virtualAddress = bytes.U32(at + 12);
    const auto rawSize = bytes.U32(at + 16), rawOffset = bytes.U32(at + 20);
    if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) return std::nullopt;
    image.sections.push_back({*virtualAddress, *virtualSize, *rawOffset, *rawSize});
  }
  return image;
}

// The file offset of a relative virtual address, when the file holds bytes for it.
std::optional<uint64_t> OffsetOf(const PeImage& image, uint64_t rva) {
  for (const Section& s : image.sections) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) return s.rawOffset + (rva - s.virtualAddress);
  }
  return std::nullopt;
}

std::optional<std::string> StringAt(const Bytes& bytes, const PeImage& image, uint32_t rva) {
  const auto at = OffsetOf(image, rva);
  if (!at) return std::nullopt;
  std::string text;
  for (uint64_t i = *at; i < bytes.size() && text.size() < 256; ++i) {
    const char c = (*bytes.Span(i, 1))[0];
    if (c == '\0') return text;
    text += c;
  }
  return std::nullopt;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return text;
}

// The names of the libraries in the import directory; nullopt when the directory is damaged.
std::optional<std::vector<std::string>> ImportedLibraries(const Bytes& bytes, const PeImage& image) {
  std::vector<std::string> names;
  if (image.importRva == 0) return names;
  const auto table = OffsetOf(image, image.importRva);
  if (!table) return std::nullopt;
  // IMAGE_IMPORT_DESCRIPTOR, 20 bytes each, up to one of all zeros.
  for (uint64_t at = *table;; at += 20) {
    const auto lookup = bytes.U32(at), name = bytes.U32(at + 12), thunks = bytes.U32(at + 16);
    if (!lookup || !name || !thunks) return std::nullopt;
    if (*lookup == 0 && *name == 0 && *thunks == 0) return names;
    const auto text = StringAt(bytes, image, *name);
    if (!text) return std::nullopt;
    names.push_back(Lower(*text));
  }
}

// ---- Resources: the three-level tree (type, name, language) below the resource directory.

struct ResourceKey {
  std::u16string name;  // a named entry's name, or empty for a numbered one
  uint32_t id = 0;
};

// The entry of the directory at `directory` (an offset in the resource section) matching `key`:
// its OffsetToData field. Named entries compare without regard to case, as the system's lookup.
std::optional<uint32_t> FindEntry(const Bytes& bytes, uint64_t root, uint64_t directory, const ResourceKey& key) {
  const auto named = bytes.U16(directory + 12), numbered = bytes.U16(directory + 14);
  if (!named || !numbered) return std::nullopt;
  for (uint32_t i = 0; i < *named + *numbered; ++i) {
    const uint64_t entry = directory + 16 + 8ull * i;
    const auto name = bytes.U32(entry), data = bytes.U32(entry + 4);
    if (!name || !data) return std::nullopt;
    const bool isNamed = (*name & kHighBit) != 0;
    if (isNamed != !key.name.empty()) continue;
    if (!isNamed) {
      if (*name == key.id) return *data;
      continue;
    }
    const uint64_t text = root + (*name & ~kHighBit);
    const auto length = bytes.U16(text);
    if (!length || *length != key.name.size()) continue;
    bool same = true;
    for (uint32_t c = 0; c < *length && same; ++c) {
      const auto unit = bytes.U16(text + 2 + 2ull * c);
      same = unit && std::toupper(static_cast<int>(*unit)) == std::toupper(static_cast<int>(key.name[c]));
    }
    if (same) return *data;
  }
  return std::nullopt;
}

// The bytes of resource (type, name), in its first language; nullopt when it is missing.
std::optional<std::string_view> Resource(const Bytes& bytes, const PeImage& image, const ResourceKey& type,
                                         uint32_t id) {
  const auto root = OffsetOf(image, image.resourceRva);
  if (image.resourceRva == 0 || !root) return std::nullopt;
  const auto typeEntry = FindEntry(bytes, *root, *root, type);
  if (!typeEntry || !(*typeEntry & kHighBit)) return std::nullopt;
  const auto nameEntry = FindEntry(bytes, *root, *root + (*typeEntry & ~kHighBit), {u"", id});
  if (!nameEntry || !(*nameEntry & kHighBit)) return std::nullopt;
  // The first language of the name.
  const uint64_t languages = *root + (*nameEntry & ~kHighBit);
  const auto count = bytes.U16(languages + 12), countIds = bytes.U16(languages + 14);
  const auto language = bytes.U32(languages + 16 + 4);
  if (!count || !countIds || *count + *countIds == 0 || !language || (*language & kHighBit)) return std::nullopt;
  // IMAGE_RESOURCE_DATA_ENTRY: the data's address (relative virtual) and size.
  const auto dataRva = bytes.U32(*root + *language), dataSize = bytes.U32(*root + *language + 4);
  if (!dataRva || !dataSize) return std::nullopt;
  const auto at = OffsetOf(image, *dataRva);
  if (!at) return std::nullopt;
  return bytes.Span(*at, *dataSize);
}

// ---- The checks.

// Libraries that are part of every Windows the installer supports.
const std::set<std::string> kSystemLibraries = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll",  "gdiplus.dll", "kernel32.dll",
    "msimg32.dll",  "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll",   "version.dll",  "winmm.dll",    "uxtheme.dll", "imm32.dll",   "ntdll.dll"};

int failures = 0;

void Report(bool ok, const std::string& what, const std::string& detail = "") {
  std::printf("%s: %s%s%s\n", ok ? "ok" : "FAILED", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  if (!ok) ++failures;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04x", value);
  return text;
}

void CheckCarriedProgram(std::string_view resource, uint32_t id, uint32_t machine, bool library) {
  const std::string what = "\"CUSTOM\" " + std::to_string(id) + (library ? " is a library" : " is a console program") +
                           " for machine " + Hex(machine);
  const Bytes carried{std::string(resource)};
  const auto image = ParsePe(carried);
  if (!image) return Report(false, what, "not a PE file");
  std::string found = "machine " + Hex(image->machine);
  bool ok = image->machine == machine;
  if (library) {
    ok = ok && (image->characteristics & kFileIsDll) != 0;
    found += (image->characteristics & kFileIsDll) ? ", a library" : ", not a library";
  } else {
    ok = ok && (image->characteristics & kFileIsDll) == 0 && image->subsystem == kSubsystemConsole;
    found += ", subsystem " + std::to_string(image->subsystem);
  }
  Report(ok, what, ok ? "" : found);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[2]) != "win32" && std::string_view(argv[2]) != "win64")) {
    std::fprintf(stderr, "usage: installer_executable_check EXE win32|win64\n");
    return 2;
  }
  const uint32_t machine = std::string_view(argv[2]) == "win32" ? kMachineI386 : kMachineAmd64;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "installer_executable_check: cannot read %s\n", argv[1]);
    return 2;
  }
  const Bytes bytes{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  std::printf("%s (%s)\n", argv[1], argv[2]);

  const auto image = ParsePe(bytes);
  if (!image) {
    Report(false, "the program is a PE file");
    return 1;
  }
  Report(image->machine == machine, "the program is built for machine " + Hex(machine),
         image->machine == machine ? "" : "it is " + Hex(image->machine));

  const ResourceKey custom{u"CUSTOM", 0};
  for (uint32_t id : {101u, 103u}) {
    const auto resource = Resource(bytes, *image, custom, id);
    if (!resource) {
      Report(false, "\"CUSTOM\" " + std::to_string(id) + " is present");
      continue;
    }
    CheckCarriedProgram(*resource, id, machine, id == 103);
  }

  const auto archive = Resource(bytes, *image, custom, 102);
  const std::string_view sevenZip("7z\xBC\xAF\x27\x1C", 6);
  Report(archive && archive->substr(0, 6) == sevenZip, "\"CUSTOM\" 102 starts with the 7z signature",
         archive ? "" : "missing");

  // The record the installer checks its payload against, and the payload as the program carries it.
  const auto record = Resource(bytes, *image, custom, tarvix::kPayloadDigestResource);
  const auto digests = record ? tarvix::ReadDigestRecord(*record) : std::nullopt;
  std::string mismatches = !record ? "missing" : !digests ? "not a record of three digests" : "";
  if (digests) {
    for (const auto& [id, recorded] : *digests) {
      const auto resource = Resource(bytes, *image, custom, static_cast<uint32_t>(id));
      if (!resource || tarvix::HexOf(tarvix::Sha256Of(*resource)) != recorded) {
        mismatches += (mismatches.empty() ? "" : ", ") + std::to_string(id) + (resource ? " differs" : " missing");
      }
    }
  }
  Report(mismatches.empty(), "\"CUSTOM\" 104 records the SHA-256 of 101, 102 and 103", mismatches);

  const auto libraries = ImportedLibraries(bytes, *image);
  if (!libraries) {
    Report(false, "the import directory is readable");
  } else {
    std::string others;
    for (const std::string& name : *libraries) {
      if (kSystemLibraries.count(name) == 0) others += (others.empty() ? "" : ", ") + name;
    }
    Report(!libraries->empty() && others.empty(), "the program imports only libraries every Windows has",
           libraries->empty() ? "no imports found" : others);
  }

  // <requestedExecutionLevel level="requireAdministrator" .../> in the process's manifest (id 1).
  const auto manifest = Resource(bytes, *image, ResourceKey{u"", kResourceManifest}, 1);
  bool administrator = false;
  if (manifest) {
    const size_t element = manifest->find("<requestedExecutionLevel");
    const size_t end = manifest->find('>', element);
    administrator = element != std::string_view::npos && end != std::string_view::npos &&
                    manifest->substr(element, end - element).find("level=\"requireAdministrator\"") !=
                        std::string_view::npos;
  }
  Report(administrator, "the manifest asks for administrator rights", manifest ? "" : "no manifest");

  return failures == 0 ? 0 : 1;
}
