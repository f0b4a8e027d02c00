// The payload the installer carries and the proof that it is intact. The build records a SHA-256
// of each payload resource in the program itself, as the record resource (written by
// resources/installer/payload-digests.cmake); before the installation's first step the installer
// reads the record and the three resources through the services and compares. A program whose
// file was damaged on its way to the user (a broken download, a bad copy) then refuses before it
// touches anything.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "installer/services/system_services.h"

namespace tarvix {

// The payload's resources and the files they are written to, in the order they are written.
struct PayloadFile {
  int32_t resource;
  const char* file;
};
inline constexpr PayloadFile kPayloadFiles[] = {{101, "7z.exe"}, {102, "Tarvix.7z"}, {103, "7z.dll"}};
inline constexpr char kPayloadResourceType[] = "CUSTOM";

// The record, of the same type: one line per payload resource, its number, one space and its
// SHA-256 in 64 lower-case hexadecimal digits, each line ended by LF (CR LF is read as well).
inline constexpr int32_t kPayloadDigestResource = 104;
// A record longer than this is not one.
inline constexpr std::size_t kPayloadDigestRecordLimit = 4096;

// The digests a record holds, by resource number: one for each payload resource and nothing
// else, or nullopt.
std::optional<std::map<int32_t, std::string>> ReadDigestRecord(std::string_view record);

struct PayloadCheck {
  bool intact = false;
  // For the log: what was checked, or everything that is wrong ("resource 102: SHA-256 ...,
  // recorded ...", "the digest record (resource 104) is missing", ...).
  std::string finding;
  uint64_t bytes = 0;  // payload bytes read and hashed
};

// Reads the record and every payload resource through `services` (ReadResource, piece by piece)
// and compares each resource's SHA-256 with the record's. Intact only when the record is well
// formed and every resource reads to its end with the recorded digest.
PayloadCheck CheckPayload(ISystemServices& services);

}  // namespace tarvix
