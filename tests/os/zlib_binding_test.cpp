// The run-time zlib binding: the probe over candidate names, the zlib calls through the bound
// library (directly and through cCDECL), streaming inflate, and cCDECL's own rules.
#include "os/zlib_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "os/cdecl_caller.h"
#include "os/runtime_fault.h"
#include "os/runtime_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace tarvix {
namespace {

using Bytes = std::vector<uint8_t>;

// zlib as the tests reach it by name: the system zlib natively; under Wine the cross
// toolchain's zlib1.dll, by its full path on the Z: drive.
std::string TestZlib() {
#ifdef TARVIX_TEST_ZLIB_DLL
  std::string path = TARVIX_TEST_ZLIB_DLL;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
#else
  return "libz.so.1";
#endif
}

// A library that loads but exports no zlib function.
std::string LibraryWithoutZlib() {
#ifdef _WIN32
  return "kernel32.dll";
#else
  return "libm.so.6";
#endif
}

std::string MissingLibrary() {
#ifdef _WIN32
  return "tarvix-no-such-library.dll";
#else
  return "libtarvix-no-such-library.so.1";
#endif
}

struct ProbeResult {
  bool found = false;
  std::string name;
  int kind = -1;
  bool cdeclFlag = true;
  bool compress2 = false;
};

ProbeResult Probe(bool skipConventionCheck) {
  ProbeResult r;
  r.found = FindZlib(r.name, r.kind, r.cdeclFlag, r.compress2, skipConventionCheck);
  return r;
}

class ZlibProbe : public ::testing::Test {
 protected:
  void TearDown() override { ResetZlibCandidates(); }
};

TEST_F(ZlibProbe, DefaultListFindsTheFirstNameAsKindTwo) {
#ifdef _WIN32
  EXPECT_EQ(DefaultZlibCandidates(), (std::vector<std::string>{"zlib1.dll", "zlib.dll"}));
  // The default names are found along the library search path; put the toolchain's folder on it.
  const std::string dll = TestZlib();
  const std::string folder = dll.substr(0, dll.find_last_of('\\'));
  ASSERT_TRUE(SetDllDirectoryA(folder.c_str()));
  const ProbeResult r = Probe(false);
  SetDllDirectoryA(nullptr);
  EXPECT_EQ(r.name, "zlib1.dll");
#else
  EXPECT_EQ(DefaultZlibCandidates(), (std::vector<std::string>{"libz.so.1", "libz.so"}));
  const ProbeResult r = Probe(false);
  EXPECT_EQ(r.name, "libz.so.1");
#endif
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.kind, 2);
  EXPECT_TRUE(r.compress2);
  // Only 32-bit x86 Windows has a second calling convention.
  EXPECT_FALSE(r.cdeclFlag);
}

TEST_F(ZlibProbe, KindCountsFromTheEndOfTheListAndOnlyLibrariesWithCrc32Count) {
  const std::string zlib = TestZlib(), other = LibraryWithoutZlib(), missing = MissingLibrary();
  struct Row {
    const char* name;
    std::vector<std::string> candidates;
    bool found;
    int kind;
    std::string chosen;
  } rows[] = {
      {"first name missing, second found", {missing, zlib}, true, 1, zlib},
      {"first loads but lacks crc32", {other, zlib}, true, 1, zlib},
      {"zlib first is preferred", {zlib, other}, true, 2, zlib},
      {"middle of three", {missing, zlib, missing}, true, 2, zlib},
      {"last of three", {other, missing, zlib}, true, 1, zlib},
      {"only a library without crc32", {other}, false, 0, ""},
      {"only missing names", {missing, missing}, false, 0, ""},
      {"empty list", {}, false, 0, ""},
      // An empty name must not stand for the program itself (which may carry zlib).
      {"empty name", {""}, false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetZlibCandidates(row.candidates);
    for (const bool skip : {true, false}) {
      SCOPED_TRACE(skip ? "convention check skipped" : "convention checked");
      const ProbeResult r = Probe(skip);
      EXPECT_EQ(r.found, row.found);
      EXPECT_EQ(r.kind, row.kind);
      EXPECT_EQ(r.name, row.chosen);
      // The flag belongs to the chosen library only: false whenever nothing was chosen.
      EXPECT_EQ(r.compress2, row.found);
      EXPECT_FALSE(r.cdeclFlag);
    }
  }
}

TEST(LibraryProbe, DllExportExistsNeedsBothTheLibraryAndTheExport) {
  EXPECT_TRUE(DllExportExists(TestZlib(), "crc32"));
  EXPECT_FALSE(DllExportExists(TestZlib(), "Crc32"));  // export names are case-sensitive
  EXPECT_FALSE(DllExportExists(TestZlib(), ""));
  EXPECT_FALSE(DllExportExists(LibraryWithoutZlib(), "crc32"));
  EXPECT_FALSE(DllExportExists(MissingLibrary(), "crc32"));
  EXPECT_FALSE(DllExportExists("", "crc32"));
#ifndef _WIN32
  // Only the library's own exports count, not those of the libraries it depends on.
  EXPECT_FALSE(DllExportExists("libpng16.so.16", "crc32"));
  EXPECT_TRUE(DllExportExists("libpng16.so.16", "png_create_read_struct"));
#endif
}

// ---- ZlibCaller ---------------------------------------------------------------------------

Bytes SampleData(std::size_t size) {
  Bytes data(size);
  uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Compressible but not trivial: a small alphabet with runs.
    data[i] = static_cast<uint8_t>("tarvix image engine "[(state >> 16) % 20]);
  }
  return data;
}

std::unique_ptr<ZlibCaller> BindTestZlib(bool viaCdecl) { return ZlibCaller::Bind(TestZlib(), viaCdecl); }

// The calls made both ways: through the typed entry points (false), and by export name through
// cCDECL (true).
class ZlibCallerBothWays : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    zlib_ = BindTestZlib(GetParam());
    ASSERT_NE(zlib_, nullptr);
  }
  std::unique_ptr<ZlibCaller> zlib_;
};

INSTANTIATE_TEST_SUITE_P(Bindings, ZlibCallerBothWays, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "ThroughCdecl" : "TypedEntryPoints");
                         });

Bytes Compressed(ZlibCaller& zlib, const Bytes& data) {
  Bytes out(data.size() + data.size() / 100 + 64);
  std::size_t length = out.size();
  EXPECT_EQ(zlib.Compress(out.data(), &length, data.data(), data.size()), kZlibOk);
  out.resize(length);
  return out;
}

TEST(ZlibCaller, BindRefusesLibrariesWithoutTheRequiredExports) {
  EXPECT_EQ(ZlibCaller::Bind(MissingLibrary(), false), nullptr);
  EXPECT_EQ(ZlibCaller::Bind(LibraryWithoutZlib(), false), nullptr);
  EXPECT_EQ(ZlibCaller::Bind("", true), nullptr);
}

TEST_P(ZlibCallerBothWays, Crc32OfTheCheckStringAndInPieces) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(zlib_->Crc32(0, bytes, check.size()), 0xCBF43926u);
  // A running checksum continued over a second piece equals the whole.
  EXPECT_EQ(zlib_->Crc32(zlib_->Crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
  EXPECT_EQ(zlib_->Crc32(0x1234u, bytes, 0), 0x1234u);
}

TEST_P(ZlibCallerBothWays, CompressedDataRoundTripsThroughUncompress) {
  const Bytes data = SampleData(100000);
  ASSERT_TRUE(zlib_->HasCompress2());
  Bytes packed(data.size() + 1024);
  std::size_t packedLength = packed.size();
  ASSERT_EQ(zlib_->Compress2(packed.data(), &packedLength, data.data(), data.size(), 9), kZlibOk);
  ASSERT_LT(packedLength, data.size());
  packed.resize(packedLength);

  for (const Bytes& stream : {packed, Compressed(*zlib_, data)}) {
    Bytes out(data.size());
    std::size_t outLength = out.size();
    ASSERT_EQ(zlib_->Uncompress(out.data(), &outLength, stream.data(), stream.size()), kZlibOk);
    EXPECT_EQ(outLength, data.size());
    EXPECT_TRUE(out == data);
  }
}

TEST(ZlibCaller, UncompressReportsShortRoomAndDamage) {
  auto zlib = BindTestZlib(false);
  ASSERT_NE(zlib, nullptr);
  const Bytes data = SampleData(5000);
  const Bytes packed = Compressed(*zlib, data);

  Bytes out(data.size());
  std::size_t outLength = data.size() - 1;
  EXPECT_EQ(zlib->Uncompress(out.data(), &outLength, packed.data(), packed.size()), -5);  // Z_BUF_ERROR

  Bytes damaged = packed;
  damaged[damaged.size() - 1] ^= 0x01;  // Adler-32 trailer
  outLength = out.size();
  EXPECT_LT(zlib->Uncompress(out.data(), &outLength, damaged.data(), damaged.size()), 0);

  damaged = packed;
  damaged[0] = 0x79;  // compression method 9: not deflate
  outLength = out.size();
  EXPECT_LT(zlib->Uncompress(out.data(), &outLength, damaged.data(), damaged.size()), 0);
}

TEST(ZlibCaller, LengthsBeyondZlibsCountsAreRefusedNotCut) {
  if constexpr (sizeof(unsigned long) >= sizeof(std::size_t)) {
    GTEST_SKIP() << "zlib's lengths are as wide as size_t here";
  } else {
    auto zlib = BindTestZlib(false);
    ASSERT_NE(zlib, nullptr);
    // Refused before anything is read, so a one-byte buffer is enough to show it.
    uint8_t byte = 0;
    const std::size_t huge = std::size_t{ULONG_MAX} + 2;
    std::size_t length = 1;
    EXPECT_LT(zlib->Uncompress(&byte, &length, &byte, huge), 0);
    length = huge;
    EXPECT_LT(zlib->Compress(&byte, &length, &byte, 1), 0);
  }
}

TEST_P(ZlibCallerBothWays, InflaterReadsWholeOrInPiecesAndReportsTheEnd) {
  const Bytes data = SampleData(70000);
  const Bytes packed = Compressed(*zlib_, data);
  for (const std::size_t piece : {data.size() + 10, std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    auto inflater = zlib_->NewInflater();
    ASSERT_NE(inflater, nullptr);
    ASSERT_TRUE(inflater->Begin(packed.data(), packed.size()));
    Bytes out;
    int status = kZlibOk;
    while (status == kZlibOk) {
      Bytes buffer(piece);
      std::size_t written = 0;
      status = inflater->Read(buffer.data(), buffer.size(), &written);
      ASSERT_LE(written, piece);
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
      ASSERT_LE(out.size(), data.size());
    }
    EXPECT_EQ(status, kZlibStreamEnd);
    EXPECT_TRUE(out == data);
    // The end stays the end.
    uint8_t extra = 0;
    std::size_t written = 99;
    EXPECT_EQ(inflater->Read(&extra, 1, &written), kZlibStreamEnd);
    EXPECT_EQ(written, 0u);
  }
}

TEST(ZlibCaller, InflaterFailsOnDamagedOrShortStreams) {
  auto zlib = BindTestZlib(false);
  ASSERT_NE(zlib, nullptr);
  const Bytes data = SampleData(3000);
  const Bytes packed = Compressed(*zlib, data);

  Bytes badHeader = packed;
  badHeader[1] ^= 0x01;  // the header's check bits no longer divide by 31
  Bytes badTrailer = packed;
  badTrailer.back() ^= 0x80;  // Adler-32
  const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));

  struct Row {
    const char* name;
    const Bytes& stream;
  } rows[] = {{"header check", badHeader}, {"Adler-32 trailer", badTrailer}, {"cut in half", cut}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto inflater = zlib->NewInflater();
    ASSERT_NE(inflater, nullptr);
    ASSERT_TRUE(inflater->Begin(row.stream.data(), row.stream.size()));
    Bytes out(data.size() * 2);
    std::size_t written = 0;
    // One read with more room than the data needs: it must end with an error, not with "more
    // to come".
    EXPECT_LT(inflater->Read(out.data(), out.size(), &written), 0);
  }

  // Without the trailer check a wrong Adler-32 passes; a damaged header still does not.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", trailer not checked");
    auto inflater = zlib->NewInflater();
    ASSERT_TRUE(inflater->Begin(row.stream.data(), row.stream.size(), /*checkTrailer=*/false));
    Bytes out(data.size() * 2);
    std::size_t written = 0;
    const int status = inflater->Read(out.data(), out.size(), &written);
    if (&row.stream == &badTrailer) {
      EXPECT_EQ(status, kZlibStreamEnd);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    } else {
      EXPECT_LT(status, 0);
    }
  }

  auto unstarted = zlib->NewInflater();
  ASSERT_NE(unstarted, nullptr);
  uint8_t byte = 0;
  std::size_t written = 0;
  EXPECT_LT(unstarted->Read(&byte, 1, &written), 0);
}

// ---- cCDECL -------------------------------------------------------------------------------

TEST(CdeclCaller, RaisesItsThreeErrors) {
  struct Row {
    const char* name;
    bool load;
    std::string function;
    int arguments;
    long number;
    std::string text;
  } rows[] = {
      {"no library loaded", false, "crc32", 3, static_cast<long>(0x80040000u), "DLL not loaded"},
      {"unknown export", true, "no_such_function", 0, static_cast<long>(0x80040001u),
       "Failed to locate function: no_such_function"},
      {"names are case-sensitive", true, "CRC32", 3, static_cast<long>(0x80040001u),
       "Failed to locate function: CRC32"},
      {"six arguments", true, "crc32", 6, static_cast<long>(0x80040002u), "Too many parameters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cCDECL caller;
    if (row.load) {
      ASSERT_TRUE(caller.DllLoad(TestZlib()));
    }
    try {
      if (row.arguments == 6) {
        caller.Call(row.function, 0, 0, 0, 0, 0, 0);
      } else {
        caller.Call(row.function, 0, 0, 0);
      }
      ADD_FAILURE() << "no fault raised";
    } catch (const RuntimeFault& fault) {
      EXPECT_EQ(fault.Number(), row.number);
      EXPECT_EQ(fault.Source(), "cCDECL");
      EXPECT_EQ(std::string(fault.what()), row.text);
    }
  }
}

TEST(CdeclCaller, CallsWithNoneToFiveArguments) {
  cCDECL caller;
  ASSERT_TRUE(caller.DllLoad(TestZlib()));
  const auto status = [](intptr_t result) { return static_cast<int32_t>(result); };

  // 0: zlibVersion() gives the library's version text.
  const auto* version = reinterpret_cast<const char*>(caller.Call("zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version).substr(0, 2), "1.");
  // 1 and 2: a null stream is refused with Z_STREAM_ERROR.
  EXPECT_EQ(status(caller.Call("inflateEnd", 0)), -2);
  EXPECT_EQ(status(caller.Call("inflate", 0, 0)), -2);
  // 3: crc32(0, bytes, count).
  const char check[] = "123456789";
  EXPECT_EQ(static_cast<uint32_t>(caller.Call("crc32", 0, check, 9)), 0xCBF43926u);
  // 5: compress2(dest, &destLength, source, sourceLength, level), then 4: uncompress.
  const Bytes data = SampleData(2000);
  Bytes packed(3000);
  unsigned long packedLength = static_cast<unsigned long>(packed.size());
  ASSERT_EQ(status(caller.Call("compress2", packed.data(), &packedLength, data.data(), data.size(), 9)), 0);
  Bytes out(data.size());
  unsigned long outLength = static_cast<unsigned long>(out.size());
  ASSERT_EQ(status(caller.Call("uncompress", out.data(), &outLength, packed.data(), packedLength)), 0);
  EXPECT_EQ(outLength, data.size());
  EXPECT_TRUE(out == data);
}

TEST(CdeclCaller, LooksAnExportUpOnlyWhenTheNameOrTheLibraryChanges) {
  cCDECL caller;
  ASSERT_TRUE(caller.DllLoad(TestZlib()));
  const char text[] = "abc";
  caller.Call("crc32", 0, text, 3);
  caller.Call("crc32", 0, text, 3);
  EXPECT_EQ(caller.LookupCount(), 1);
  caller.Call("zlibVersion");
  caller.Call("crc32", 0, text, 3);
  EXPECT_EQ(caller.LookupCount(), 3);
  // A new library forces a new lookup even for the same name.
  ASSERT_TRUE(caller.DllLoad(TestZlib()));
  caller.Call("crc32", 0, text, 3);
  EXPECT_EQ(caller.LookupCount(), 4);
  // A failed lookup replaces nothing: crc32 is still the function resolved last.
  EXPECT_THROW(caller.Call("nope"), RuntimeFault);
  EXPECT_EQ(static_cast<uint32_t>(caller.Call("crc32", 0, text, 3)), 0x352441C2u);
  EXPECT_EQ(caller.LookupCount(), 5);
}

TEST(CdeclCaller, LoadingAndUnloading) {
  cCDECL caller;
  EXPECT_FALSE(caller.DllUnload());  // nothing loaded
  ASSERT_TRUE(caller.DllLoad(TestZlib()));
  EXPECT_TRUE(caller.DllUnload());
  EXPECT_FALSE(caller.DllUnload());
  EXPECT_THROW(caller.Call("zlibVersion"), RuntimeFault);

  // A failed load replaces the library held before.
  ASSERT_TRUE(caller.DllLoad(TestZlib()));
  EXPECT_FALSE(caller.DllLoad(MissingLibrary()));
  try {
    caller.Call("zlibVersion");
    ADD_FAILURE() << "no fault raised";
  } catch (const RuntimeFault& fault) {
    EXPECT_EQ(fault.Number(), cCDECL::kErrDllNotLoaded);
  }
}

TEST(CdeclCaller, LastErrorIsClearedBeforeAndReadAfterEachCall) {
  cCDECL caller;
#ifdef _WIN32
  ASSERT_TRUE(caller.DllLoad("kernel32.dll"));
  caller.Call("SetLastError", 5);  // ERROR_ACCESS_DENIED
  EXPECT_EQ(caller.LastError(), 5u);
  // Cleared before the call: the function itself sees 0.
  EXPECT_EQ(caller.Call("GetLastError"), 0);
  EXPECT_EQ(caller.LastError(), 0u);
#else
  ASSERT_TRUE(caller.DllLoad("libc.so.6"));
  EXPECT_EQ(static_cast<int32_t>(caller.Call("close", -1)), -1);
  EXPECT_EQ(caller.LastError(), static_cast<uint32_t>(EBADF));
  caller.Call("getpid");
  EXPECT_EQ(caller.LastError(), 0u);
#endif
}

TEST(CdeclCaller, WrapCallbackHandsBackTheRoutineWhereThereIsOneConvention) {
#if defined(_WIN32) && defined(__i386__)
  GTEST_SKIP() << "two calling conventions here";
#else
  cCDECL caller;
  const intptr_t routine = reinterpret_cast<intptr_t>(&Probe);
  EXPECT_EQ(caller.WrapCallback(routine, 3), routine);
#endif
}

}  // namespace
}  // namespace tarvix
