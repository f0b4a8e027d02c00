// The payload's integrity check: the record's digests against the resources' own.
#include "installer/payload_check.h"

#include <set>

#include "installer/sha256.h"

namespace tarvix {
namespace {

// True for an empty text as well; the caller checks for exactly 64 characters first, and
// upper-case digits fail.
bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string Resource(int32_t id) { return "resource " + std::to_string(id); }

}  // namespace

// Each line must end in LF, so a last line without one fails the whole record. An unknown or
// repeated resource number, a bad digest or a missing resource also gives nullopt, and an empty
// record fails at the final count.
std::optional<std::map<int32_t, std::string>> ReadDigestRecord(std::string_view record) {
  std::set<int32_t> wanted;
  for (const PayloadFile& payload : kPayloadFiles) wanted.insert(payload.resource);
  std::map<int32_t, std::string> digests;
  while (!record.empty()) {
    const std::size_t end = record.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends with LF
    std::string_view line = record.substr(0, end);
    record.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    // At most five digits, so the number stays below 100000 and the loop below cannot overflow; a
    // space at 0 means there is no number.
    if (space == std::string_view::npos || space == 0 || space > 5) return std::nullopt;
    int32_t id = 0;
    for (const char c : line.substr(0, space)) {
      if (c < '0' || c > '9') return std::nullopt;
      id = id * 10 + (c - '0');
    }
    const std::string_view digest = line.substr(space + 1);
    if (digest.size() != 64 || !IsLowerHex(digest)) return std::nullopt;
    if (wanted.count(id) == 0 || !digests.emplace(id, std::string(digest)).second) return std::nullopt;
  }
  // Unknown numbers have already failed, so equal sizes mean every payload resource has its
  // digest.
  if (digests.size() != wanted.size()) return std::nullopt;
  return digests;
}

PayloadCheck CheckPayload(ISystemServices& services) {
  PayloadCheck check;
  std::string record;
  bool tooLong = false;
  const bool recordRead =
      services.ReadResource(kPayloadDigestResource, kPayloadResourceType, [&](std::span<const uint8_t> piece) {
        // Once a piece would pass the limit it is dropped and the flag set, but ReadResource still
        // hands on the later pieces; the record is then refused whole.
        if (record.size() + piece.size() > kPayloadDigestRecordLimit) {
          tooLong = true;
          return;
        }
        record.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      });
  const std::string recordName = "the digest record (" + Resource(kPayloadDigestResource) + ")";
  if (!recordRead) {
    check.finding = recordName + " is missing or cannot be read";
    return check;
  }
  const std::optional<std::map<int32_t, std::string>> digests = tooLong ? std::nullopt : ReadDigestRecord(record);
  if (!digests) {
    check.finding = recordName + " is not a record of the payload's digests";
    return check;
  }
  std::string wrong;
  // Every resource is read even after one is wrong, so the finding lists all problems; bytes
  // counts each piece handed on, including those of a resource that then fails to read.
  for (const PayloadFile& payload : kPayloadFiles) {
    Sha256 hash;
    const bool read = services.ReadResource(payload.resource, kPayloadResourceType, [&](std::span<const uint8_t> piece) {
      hash.Update(piece);
      check.bytes += piece.size();
    });
    const std::string problem = [&]() -> std::string {
      if (!read) return Resource(payload.resource) + " is missing or cannot be read";
      const std::string actual = HexOf(hash.Finish());
      // Cannot throw: a record that got this far holds a digest for every payload resource.
      const std::string& recorded = digests->at(payload.resource);
      if (actual == recorded) return {};
      return Resource(payload.resource) + " has the SHA-256 " + actual + ", recorded " + recorded;
    }();
    if (problem.empty()) continue;
    if (!wrong.empty()) wrong += "; ";
    wrong += problem;
  }
  check.intact = wrong.empty();
  check.finding = check.intact ? std::to_string(std::size(kPayloadFiles)) + " resources, " +
                                     std::to_string(check.bytes) + " bytes, as recorded"
                               : wrong;
  return check;
}

}  // namespace tarvix
