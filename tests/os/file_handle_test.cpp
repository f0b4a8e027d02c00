// Files of the codecs: creating, replacing, reading back, sharing, and forced deletion.
#include "os/file_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tarvix {
namespace {

namespace fs = std::filesystem;

// Copies the path's char8_t units one by one into a plain std::string, because std::string cannot
// be built from std::u8string directly; the bytes stay UTF-8.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A private folder per test, removed afterwards.
class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The random suffix keeps apart the folders of repeated or parallel runs of the same test.
    folder_ = fs::temp_directory_path() /
              ("tarvix-file-" + std::string(info->name()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives the owner back all permissions on locked.bin before removal, so a file left read-only
    // by a failed forced delete cannot block remove_all; the error code absorbs the failure when
    // the file is already gone.
    fs::permissions(folder_ / "locked.bin", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }
  // The UTF-8 name of a file in the folder.
  std::string PathOf(const std::string& name) const {
    // Building the name from a u8string makes its bytes count as UTF-8 on every platform, not as
    // the local narrow encoding.
    return Utf8(folder_ / fs::path(std::u8string(name.begin(), name.end())));
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    // Opening with false creates the file or truncates an existing one; an ASSERT inside this void
    // helper ends only the helper, not the calling test.
    FileHandle file = OpenFileHandle(path, false);
    ASSERT_TRUE(file.IsValid());
    ASSERT_TRUE(file.Write(text.data(), text.size()));
  }

  fs::path folder_;
};

TEST_F(FileHandleTest, WrittenFileReadsBackWithSizeAndSeek) {
  const std::string path = PathOf("data.bin");
  WriteFile(path, "hello, world");

  FileHandle file = OpenFileHandle(path, true);
  ASSERT_TRUE(file.IsValid());
  // Twelve is the length of "hello, world".
  EXPECT_EQ(file.Size(), 12);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Offset 7 skips "hello, " and lands on "world".
  ASSERT_TRUE(file.Seek(7));
  ASSERT_TRUE(file.ReadExact(buffer, 5));
  EXPECT_EQ(std::string(buffer, 5), "world");
  // At the end: nothing more, and an exact read past it fails.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  // From offset 10 only the two bytes "ld" remain, so an exact read of five must fail.
  ASSERT_TRUE(file.Seek(10));
  EXPECT_FALSE(file.ReadExact(buffer, 5));
  EXPECT_FALSE(file.Seek(-1));
  // Opened for reading only.
  EXPECT_FALSE(file.Write("x", 1));

  // Moving hands the file over; the moved-from object no longer refers to it.
  FileHandle moved = std::move(file);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(moved.Size(), 12);
  moved.Close();
  EXPECT_FALSE(moved.IsValid());
  // A closed handle reports -1 as its size rather than 0.
  EXPECT_EQ(moved.Size(), -1);
}

TEST_F(FileHandleTest, CreatingOverAnExistingFileReplacesItsContent) {
  const std::string path = PathOf("data.bin");
  WriteFile(path, std::string(100, 'a'));
  // The second write of three bytes must leave none of the earlier 100 bytes behind.
  WriteFile(path, "xyz");
  FileHandle file = OpenFileHandle(path, true);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.Size(), 3);
}

TEST_F(FileHandleTest, ReadOnlyOpenNeedsAnExistingFile) {
  EXPECT_FALSE(OpenFileHandle(PathOf("missing.bin"), true).IsValid());
  EXPECT_FALSE(fs::exists(folder_ / "missing.bin"));  // and does not create one
  EXPECT_FALSE(OpenFileHandle(Utf8(folder_), true).IsValid());  // a folder is not a file
  EXPECT_FALSE(OpenFileHandle("", true).IsValid());
  EXPECT_FALSE(OpenFileHandle("", false).IsValid());
  // Opening for writing does not create missing parent folders.
  EXPECT_FALSE(OpenFileHandle(PathOf("no-such-folder/new.bin"), false).IsValid());
}

TEST_F(FileHandleTest, ReadersShareButAWriterDoesNot) {
  const std::string path = PathOf("data.bin");
  WriteFile(path, "shared");
  FileHandle first = OpenFileHandle(path, true);
  FileHandle second = OpenFileHandle(path, true);
  EXPECT_TRUE(first.IsValid());
  EXPECT_TRUE(second.IsValid());
#ifdef _WIN32
  first.Close();
  second.Close();
  FileHandle writer = OpenFileHandle(path, false);
  ASSERT_TRUE(writer.IsValid());
  EXPECT_FALSE(OpenFileHandle(path, true).IsValid());
#endif
}

TEST_F(FileHandleTest, NamesAreUtf8) {
  const std::string name = "\xE5\x9B\xBE\xE5\x83\x8F-\xC3\x9F.bin";  // 图像-ß.bin
  WriteFile(PathOf(name), "abc");
  EXPECT_TRUE(fs::exists(folder_ / fs::path(std::u8string(name.begin(), name.end()))));
  EXPECT_TRUE(OpenFileHandle(PathOf(name), true).IsValid());
#ifdef _WIN32
  // Text that is not UTF-8 cannot become a wide name.
  EXPECT_FALSE(OpenFileHandle(Utf8(folder_) + "\\\xC3(.bin", false).IsValid());
#endif
}

TEST_F(FileHandleTest, DeleteFileForcedRemovesReadOnlyFiles) {
  const std::string path = PathOf("locked.bin");
  WriteFile(path, "keep out");
  // Clearing every write bit leaves the file read-only, which DeleteFileForced has to overcome.
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(DeleteFileForced(path));
  EXPECT_FALSE(fs::exists(folder_ / "locked.bin"));

  EXPECT_FALSE(DeleteFileForced(path));  // already gone
  // A folder is refused and left in place, as the next check confirms.
  EXPECT_FALSE(DeleteFileForced(Utf8(folder_)));
  EXPECT_TRUE(fs::exists(folder_));
  EXPECT_FALSE(DeleteFileForced(""));
}

}  // namespace
}  // namespace tarvix
