// The zlib probe and the codecs' zlib calls.
//
// zlib is never linked into the engine: <zlib.h> supplies only the types, the version text and
// the status codes, and every function is reached through the library the probe finds. A bound
// library stays loaded for the rest of the process, as an imported one would. On 32-bit x86
// Windows a library may use either calling convention: the probe reads it from the machine
// code of `crc32`, and caller-cleans libraries are called through a cCDECL.
#include "os/zlib_binding.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <type_traits>

#include "os/cdecl_caller.h"
#include "os/runtime_fault.h"
#include "os/runtime_library.h"

#if defined(_WIN32) && defined(__i386__)
#define TARVIX_ZLIB_API __stdcall
#else
#define TARVIX_ZLIB_API
#endif

namespace tarvix {

static_assert(kZlibOk == Z_OK && kZlibStreamEnd == Z_STREAM_END);

namespace {

std::mutex g_candidatesMutex;

std::vector<std::string>& Candidates() {
  static std::vector<std::string> names = DefaultZlibCandidates();
  return names;
}

template <class T>
bool FitsIn(std::size_t value) {
  if constexpr (std::numeric_limits<T>::max() >= std::numeric_limits<std::size_t>::max()) {
    return true;
  } else {
    return value <= static_cast<std::size_t>(std::numeric_limits<T>::max());
  }
}

constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();

intptr_t Arg(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }
intptr_t Arg(uLong value) { return static_cast<intptr_t>(value); }

// A call through the caller-cleans object: zlib's 32-bit status from its result, and a failed
// call for the faults it raises.
int CdeclStatus(cCDECL& caller, const std::string& name, std::initializer_list<intptr_t> args) {
  try {
    return static_cast<int>(static_cast<int32_t>(caller.CallFunc(name, args)));
  } catch (const RuntimeFault&) {
    return Z_ERRNO;
  }
}

}  // namespace

// ---- Candidates and the probe ---------------------------------------------------------------

std::vector<std::string> DefaultZlibCandidates() {
#ifdef _WIN32
  return {"zlib1.dll", "zlib.dll"};
#else
  return {"libz.so.1", "libz.so"};
#endif
}

void SetZlibCandidates(std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(g_candidatesMutex);
  Candidates() = std::move(names);
}

void ResetZlibCandidates() { SetZlibCandidates(DefaultZlibCandidates()); }

bool FindZlib(std::string& libraryName, int& zlibKind, bool& cdeclFlag, bool& compress2Flag,
              bool skipConventionCheck) {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(g_candidatesMutex);
    names = Candidates();
  }
  libraryName.clear();
  zlibKind = 0;
  cdeclFlag = false;
  compress2Flag = false;

  void* library = nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    library = LoadRuntimeLibrary(names[i]);
    if (library == nullptr) continue;
    compress2Flag = RuntimeLibrarySymbol(library, "compress2") != nullptr;
    void* const crc32Entry = RuntimeLibrarySymbol(library, "crc32");
    if (crc32Entry != nullptr) {
      // The first name has kind N, the last kind 1.
      zlibKind = static_cast<int>(std::min<std::size_t>(names.size() - i, std::numeric_limits<int>::max()));
      libraryName = names[i];
      if (!skipConventionCheck) cdeclFlag = CallerCleansUpAfter(library, crc32Entry);
      break;
    }
    // Without crc32 the library does not count, whatever else it exports.
    FreeRuntimeLibrary(library);
    library = nullptr;
    compress2Flag = false;
  }
  // The probe never keeps what it loaded.
  if (library != nullptr) FreeRuntimeLibrary(library);
  return zlibKind > 0;
}

// ---- The bound library ------------------------------------------------------------------

// The entry points of one library, and how each call is made: through the typed pointer, or by
// export name through the caller's cCDECL when the library cleans up the caller-cleans way.
struct ZlibCaller::Entry {
  using Crc32Fn = uLong(TARVIX_ZLIB_API*)(uLong, const Bytef*, uInt);
  using TransferFn = int(TARVIX_ZLIB_API*)(Bytef*, uLongf*, const Bytef*, uLong);
  using Compress2Fn = int(TARVIX_ZLIB_API*)(Bytef*, uLongf*, const Bytef*, uLong, int);
  using InflateInitFn = int(TARVIX_ZLIB_API*)(z_streamp, const char*, int);
  using InflateFn = int(TARVIX_ZLIB_API*)(z_streamp, int);
  using InflateEndFn = int(TARVIX_ZLIB_API*)(z_streamp);
  using InflateValidateFn = int(TARVIX_ZLIB_API*)(z_streamp, int);

  Crc32Fn crc32At = nullptr;
  TransferFn uncompressAt = nullptr;
  TransferFn compressAt = nullptr;
  Compress2Fn compress2At = nullptr;
  InflateInitFn inflateInitAt = nullptr;
  InflateFn inflateAt = nullptr;
  InflateEndFn inflateEndAt = nullptr;
  InflateValidateFn inflateValidateAt = nullptr;  // zlib 1.2.9 and later

  // Null when the library does not load or lacks crc32 or uncompress.
  static std::unique_ptr<Entry> Load(const std::string& name) {
    void* const library = LoadRuntimeLibrary(name);
    if (library == nullptr) return nullptr;
    auto entry = std::make_unique<Entry>();
    const auto resolve = [library](auto& pointer, const char* exportName) {
      using Pointer = std::remove_reference_t<decltype(pointer)>;
      pointer = reinterpret_cast<Pointer>(RuntimeLibrarySymbol(library, exportName));
    };
    resolve(entry->crc32At, "crc32");
    resolve(entry->uncompressAt, "uncompress");
    resolve(entry->compressAt, "compress");
    resolve(entry->compress2At, "compress2");
    resolve(entry->inflateInitAt, "inflateInit_");
    resolve(entry->inflateAt, "inflate");
    resolve(entry->inflateEndAt, "inflateEnd");
    resolve(entry->inflateValidateAt, "inflateValidate");
    if (entry->crc32At == nullptr || entry->uncompressAt == nullptr) {
      FreeRuntimeLibrary(library);
      return nullptr;
    }
    return entry;
  }

  bool CanStream() const { return inflateInitAt != nullptr && inflateAt != nullptr && inflateEndAt != nullptr; }

  uLong Crc32(cCDECL* viaCdecl, uLong crc, const Bytef* data, uInt length) const {
    if (viaCdecl == nullptr) return crc32At(crc, data, length);
    try {
      return static_cast<uLong>(viaCdecl->Call("crc32", crc, Arg(data), length) & 0xFFFFFFFF);
    } catch (const RuntimeFault&) {
      return 0;
    }
  }

  int Transfer(cCDECL* viaCdecl, TransferFn direct, const char* name, Bytef* dest, uLongf* destLength,
               const Bytef* source, uLong sourceLength) const {
    if (direct == nullptr) return Z_STREAM_ERROR;
    if (viaCdecl != nullptr) {
      return CdeclStatus(*viaCdecl, name, {Arg(dest), Arg(destLength), Arg(source), Arg(sourceLength)});
    }
    return direct(dest, destLength, source, sourceLength);
  }

  int Compress2(cCDECL* viaCdecl, Bytef* dest, uLongf* destLength, const Bytef* source, uLong sourceLength,
                int level) const {
    if (compress2At == nullptr) return Z_STREAM_ERROR;
    if (viaCdecl != nullptr) {
      return CdeclStatus(*viaCdecl, "compress2", {Arg(dest), Arg(destLength), Arg(source), Arg(sourceLength), level});
    }
    return compress2At(dest, destLength, source, sourceLength, level);
  }

  int InflateInit(cCDECL* viaCdecl, z_stream* stream) const {
    constexpr int kStreamSize = static_cast<int>(sizeof(z_stream));
    if (viaCdecl != nullptr) {
      return CdeclStatus(*viaCdecl, "inflateInit_", {Arg(stream), Arg(ZLIB_VERSION), kStreamSize});
    }
    return inflateInitAt(stream, ZLIB_VERSION, kStreamSize);
  }

  int Inflate(cCDECL* viaCdecl, z_stream* stream, int flush) const {
    if (viaCdecl != nullptr) return CdeclStatus(*viaCdecl, "inflate", {Arg(stream), flush});
    return inflateAt(stream, flush);
  }

  // Switches the Adler-32 check of the stream off, where the library can; false otherwise.
  bool SkipChecksum(cCDECL* viaCdecl, z_stream* stream) const {
    if (inflateValidateAt == nullptr) return false;
    if (viaCdecl != nullptr) return CdeclStatus(*viaCdecl, "inflateValidate", {Arg(stream), 0}) == Z_OK;
    return inflateValidateAt(stream, 0) == Z_OK;
  }

  int InflateEnd(cCDECL* viaCdecl, z_stream* stream) const {
    if (viaCdecl != nullptr) return CdeclStatus(*viaCdecl, "inflateEnd", {Arg(stream)});
    return inflateEndAt(stream);
  }
};

namespace {

// The common shape of uncompress, compress and compress2: zlib's lengths are uLong, so a
// length that does not fit is refused rather than cut short.
template <class Call>
int WithZlibLengths(std::size_t* destLength, std::size_t sourceLength, Call call) {
  if (destLength == nullptr || !FitsIn<uLong>(*destLength) || !FitsIn<uLong>(sourceLength)) return Z_STREAM_ERROR;
  uLongf zlibDestLength = static_cast<uLongf>(*destLength);
  const int status = call(&zlibDestLength, static_cast<uLong>(sourceLength));
  *destLength = static_cast<std::size_t>(zlibDestLength);
  return status;
}

}  // namespace

std::unique_ptr<ZlibCaller> ZlibCaller::Bind(const std::string& libraryName, bool cdeclFlag) {
  // One table per library name for the whole process, never emptied.
  static std::mutex tableMutex;
  static std::map<std::string, std::unique_ptr<Entry>> table;

  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto found = table.find(libraryName);
    if (found == table.end()) {
      std::unique_ptr<Entry> loaded = Entry::Load(libraryName);
      if (loaded == nullptr) return nullptr;
      found = table.emplace(libraryName, std::move(loaded)).first;
    }
    entry = found->second.get();
  }

  std::unique_ptr<ZlibCaller> caller(new ZlibCaller());
  caller->entry_ = entry;
  if (cdeclFlag) {
    caller->cdecl_ = std::make_unique<cCDECL>();
    if (!caller->cdecl_->DllLoad(libraryName)) return nullptr;
  }
  return caller;
}

ZlibCaller::~ZlibCaller() = default;

uint32_t ZlibCaller::Crc32(uint32_t crc, const uint8_t* data, std::size_t length) {
  if (data == nullptr) return crc;
  uLong value = crc;
  // crc32 takes a uInt count; a longer buffer is continued piece by piece, which gives the
  // same checksum.
  while (length > 0) {
    const std::size_t piece = std::min(length, kMaxPiece);
    value = entry_->Crc32(cdecl_.get(), value, data, static_cast<uInt>(piece));
    data += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(value & 0xFFFFFFFFu);
}

int ZlibCaller::Uncompress(uint8_t* dest, std::size_t* destLength, const uint8_t* source, std::size_t sourceLength) {
  return WithZlibLengths(destLength, sourceLength, [&](uLongf* zlibDestLength, uLong zlibSourceLength) {
    return entry_->Transfer(cdecl_.get(), entry_->uncompressAt, "uncompress", dest, zlibDestLength, source,
                            zlibSourceLength);
  });
}

int ZlibCaller::Compress(uint8_t* dest, std::size_t* destLength, const uint8_t* source, std::size_t sourceLength) {
  return WithZlibLengths(destLength, sourceLength, [&](uLongf* zlibDestLength, uLong zlibSourceLength) {
    return entry_->Transfer(cdecl_.get(), entry_->compressAt, "compress", dest, zlibDestLength, source,
                            zlibSourceLength);
  });
}

int ZlibCaller::Compress2(uint8_t* dest, std::size_t* destLength, const uint8_t* source, std::size_t sourceLength,
                          int level) {
  return WithZlibLengths(destLength, sourceLength, [&](uLongf* zlibDestLength, uLong zlibSourceLength) {
    return entry_->Compress2(cdecl_.get(), dest, zlibDestLength, source, zlibSourceLength, level);
  });
}

bool ZlibCaller::HasCompress2() const { return entry_->compress2At != nullptr; }

std::unique_ptr<ZlibCaller::Inflater> ZlibCaller::NewInflater() {
  if (!entry_->CanStream()) return nullptr;
  return std::unique_ptr<Inflater>(new Inflater(*this));
}

// ---- Streaming inflate ----------------------------------------------------------------------

struct ZlibCaller::Inflater::State {
  z_stream stream{};
  const uint8_t* input = nullptr;  // the part not yet handed to zlib
  std::size_t inputLeft = 0;
  bool begun = false;
};

ZlibCaller::Inflater::Inflater(ZlibCaller& owner) : owner_(owner), state_(std::make_unique<State>()) {}

ZlibCaller::Inflater::~Inflater() {
  if (state_->begun) owner_.entry_->InflateEnd(owner_.cdecl_.get(), &state_->stream);
}

bool ZlibCaller::Inflater::Begin(const uint8_t* source, std::size_t sourceLength, bool checkTrailer) {
  if (state_->begun) {
    owner_.entry_->InflateEnd(owner_.cdecl_.get(), &state_->stream);
    state_->begun = false;
  }
  if (source == nullptr && sourceLength > 0) return false;
  state_->stream = z_stream{};
  state_->input = source;
  state_->inputLeft = sourceLength;
  // Default window bits: the zlib header and the Adler-32 trailer are checked, as uncompress does.
  state_->begun = owner_.entry_->InflateInit(owner_.cdecl_.get(), &state_->stream) == Z_OK;
  if (state_->begun && !checkTrailer) owner_.entry_->SkipChecksum(owner_.cdecl_.get(), &state_->stream);
  return state_->begun;
}

int ZlibCaller::Inflater::Read(uint8_t* dest, std::size_t length, std::size_t* written) {
  std::size_t done = 0;
  const auto finish = [&](int status) {
    if (written != nullptr) *written = done;
    return status;
  };
  if (!state_->begun || (dest == nullptr && length > 0)) return finish(Z_STREAM_ERROR);
  uint8_t spare = 0;  // zlib wants an output address even for no room
  if (dest == nullptr) dest = &spare;

  z_stream& stream = state_->stream;
  for (;;) {
    // Both sides are handed over in pieces that fit zlib's uInt counts.
    if (stream.avail_in == 0 && state_->inputLeft > 0) {
      const std::size_t piece = std::min(state_->inputLeft, kMaxPiece);
      stream.next_in = state_->input;
      stream.avail_in = static_cast<uInt>(piece);
      state_->input += piece;
      state_->inputLeft -= piece;
    }
    const std::size_t room = std::min(length - done, kMaxPiece);
    stream.next_out = dest + done;
    stream.avail_out = static_cast<uInt>(room);
    const int status = owner_.entry_->Inflate(owner_.cdecl_.get(), &stream, Z_NO_FLUSH);
    done += room - stream.avail_out;

    if (status == Z_STREAM_END) return finish(Z_STREAM_END);
    if (status == Z_NEED_DICT) return finish(Z_DATA_ERROR);  // no dictionary is ever supplied
    if (status == Z_BUF_ERROR) {
      // No progress was possible: either the caller's buffer is full, or the input ended
      // before the stream did (which uncompress reports as a data error too).
      if (done == length) return finish(Z_OK);
      if (stream.avail_in == 0 && state_->inputLeft == 0) return finish(Z_DATA_ERROR);
      return finish(status);
    }
    if (status != Z_OK) return finish(status);
    if (done == length) return finish(Z_OK);
  }
}

}  // namespace tarvix
