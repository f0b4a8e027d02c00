// zlib reached at run time. The engine does not require zlib: the probe looks for a library by
// name when a decode or an encode starts, and the codecs call it through ZlibCaller when found.
// On Windows the names are "zlib1.dll" (kind 2) then "zlib.dll" (kind 1); elsewhere the system
// zlib's sonames take their places. Tests and `imgtool --no-zlib` replace the candidate list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvix {

// The candidate library names in probe order. The first name has zlib kind N (the list's
// length), the last kind 1; the default list has two names, so zlib kind is 2 or 1 as usual.
std::vector<std::string> DefaultZlibCandidates();
// Replaces the candidate list for the whole process; an empty list makes every probe fail.
void SetZlibCandidates(std::vector<std::string> names);
void ResetZlibCandidates();

// The probe. Tries the candidates in order; a library counts only when it exports `crc32`.
// compress2Flag tells whether the chosen library also exports `compress2`. cdeclFlag is
// determined from the machine code of `crc32` unless skipConventionCheck; it can only be
// true for 32-bit x86 Windows libraries (everywhere else there is one calling convention).
// The probe frees what it loaded. Returns whether a library was found.
bool FindZlib(std::string& libraryName, int& zlibKind, bool& cdeclFlag, bool& compress2Flag,
              bool skipConventionCheck);

// zlib's status codes that the callers test.
constexpr int kZlibOk = 0;
constexpr int kZlibStreamEnd = 1;

class cCDECL;

// The zlib calls of the codecs, bound to the library the probe chose. The library stays loaded
// for the rest of the process once bound (as an import would).
class ZlibCaller {
 public:
  // Binds to `libraryName`; with cdeclFlag the calls go through a cCDECL. Returns null when the
  // library or one of the required exports (crc32, uncompress) cannot be reached.
  static std::unique_ptr<ZlibCaller> Bind(const std::string& libraryName, bool cdeclFlag);
  ~ZlibCaller();

  uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t length);
  // One-shot calls; they return zlib's status (0 = success) and update *destLength.
  int Uncompress(uint8_t* dest, std::size_t* destLength, const uint8_t* source, std::size_t sourceLength);
  int Compress(uint8_t* dest, std::size_t* destLength, const uint8_t* source, std::size_t sourceLength);
  int Compress2(uint8_t* dest, std::size_t* destLength, const uint8_t* source, std::size_t sourceLength,
                int level);
  bool HasCompress2() const;

  // Streaming inflate of one zlib stream into a caller's buffers, piece by piece, with the same
  // checks as Uncompress (header, Adler-32). Used by the PNG decoder to decode row by row
  // without holding the whole filtered image.
  class Inflater {
   public:
    ~Inflater();
    // Feeds the whole compressed input once. Without checkTrailer the Adler-32 value is not
    // verified (where the library can skip it; the header is checked either way).
    bool Begin(const uint8_t* source, std::size_t sourceLength, bool checkTrailer = true);
    // Fills `dest` with up to `length` bytes; returns zlib's status (0, 1 = stream end, or an
    // error below 0) and the number of bytes written in *written.
    int Read(uint8_t* dest, std::size_t length, std::size_t* written);

   private:
    friend class ZlibCaller;
    explicit Inflater(ZlibCaller& owner);
    ZlibCaller& owner_;
    struct State;
    std::unique_ptr<State> state_;
  };
  // Null when the library has no streaming entry points.
  std::unique_ptr<Inflater> NewInflater();

 private:
  ZlibCaller() = default;
  struct Entry;
  Entry* entry_ = nullptr;               // process-wide table of the library's entry points
  std::unique_ptr<cCDECL> cdecl_;       // set when the library uses the caller-cleans convention
};

}  // namespace tarvix
