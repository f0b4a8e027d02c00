// The engine's own DEFLATE decoder (RFC 1951) for the zlib streams (RFC 1950) of PNG image data:
// a streaming decoder that takes its input in pieces and writes into a window its caller moves
// along, and the one-shot InflateData over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tarvix {

// One zlib stream whose bytes lie in pieces (the IDAT chunks where they are in the file, for
// instance), inflated into as much room as the caller has. The two header bytes are skipped
// unexamined and the Adler-32 trailer is never read.
class InflateStream {
 public:
  // The most a DEFLATE distance reaches back (RFC 1951 3.2.5): the history a caller keeps.
  static constexpr std::size_t kHistoryBytes = 32768;

  enum class Status {
    Ended,       // the final block has ended (calls after it answer the same)
    NeedOutput,  // the room is full and the stream has more to write: call again with more
    Failed,      // the stream is damaged or cut short (calls after it answer the same)
  };

  // `pieces` and the bytes they view must outlive the stream.
  explicit InflateStream(std::span<const std::span<const uint8_t>> pieces);
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Writes at `out`, never at or past `outEnd`, and moves `out` past what it wrote. The bytes from
  // `history` up to `out` must be the stream's latest output: all of it, or at least its last
  // kHistoryBytes. A distance reaching before `history` fails the stream. Bytes of the room past
  // the new `out` keep their values.
  Status Inflate(const uint8_t* history, uint8_t*& out, uint8_t* outEnd);

  class Decoder;

 private:
  std::unique_ptr<Decoder> decoder_;
};

// Decodes the zlib stream `input` into `output`, which holds exactly `expectedSize` bytes.
// The two header bytes are skipped unexamined and the Adler-32 trailer is never read.
// Returns true when the final block decoded without error and the output never ran past
// `expectedSize`. `produced`, when given, receives the number of bytes written (on success;
// bytes beyond it are left untouched, so a caller that needs them zero clears them).
bool InflateData(uint8_t* output, std::size_t expectedSize, const uint8_t* input,
                 std::size_t inputSize, std::size_t* produced = nullptr);

}  // namespace tarvix
