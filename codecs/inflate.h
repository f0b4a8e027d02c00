// The engine's own DEFLATE decoder (RFC 1951) for the zlib streams (RFC 1950) of PNG image data.
// It is used when no zlib library can be loaded, or when the library refused a stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvix {

// Decodes the zlib stream `input` into `output`, which holds exactly `expectedSize` bytes.
// The two header bytes are skipped unexamined and the Adler-32 trailer is never read.
// Returns true when the final block decoded without error and the output never ran past
// `expectedSize`. `produced`, when given, receives the number of bytes written (on success;
// bytes beyond it are left untouched, so a caller that needs them zero clears them).
bool InflateData(uint8_t* output, std::size_t expectedSize, const uint8_t* input,
                 std::size_t inputSize, std::size_t* produced = nullptr);

}  // namespace tarvix
