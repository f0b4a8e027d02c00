// The destination folder: the product folder always goes below the picked one, a cancelled picker
// changes nothing, and the free-space line follows the folder picked last.
#include "installer/destination.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/installer/fake_system_services.h"

namespace tarvix {
namespace {

const std::string kDefaultInstallDir = "C:\\Program Files (x86)\\Tarvix\\";

TEST(Destination, ThePickedFolderGetsTheProductFolderBelowIt) {
  struct Case {
    const char* picked;
    const char* installDir;
  };
  const Case cases[] = {
      {"", "C:\\Program Files (x86)\\Tarvix\\"},  // cancelled: unchanged
      {"C:\\", "C:\\Tarvix\\"},
      {"D:\\Apps", "D:\\Apps\\Tarvix\\"},
      {"D:\\Apps\\", "D:\\Apps\\Tarvix\\"},
      {"D:\\Tarvix\\", "D:\\Tarvix\\Tarvix\\"},  // a folder already named so still gets its own
      {"\\\\server\\share\\软件", "\\\\server\\share\\软件\\Tarvix\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    EXPECT_EQ(InstallDirAfterPick(kDefaultInstallDir, c.picked), c.installDir);
  }
}

class PickDestinationTest : public ::testing::Test {
 protected:
  PickDestinationTest() {
    fake.SetDriveSpace("C:", 40ull << 30, 100ull << 30);
    fake.SetDriveSpace("D:", (15ull << 20) - 1, 8ull << 30);
  }

  FakeSystemServices fake;
};

TEST_F(PickDestinationTest, ACancelledPickerChangesNothing) {
  fake.QueueFolderAnswer(std::nullopt);

  EXPECT_FALSE(PickDestination(fake, 7).has_value());
  EXPECT_EQ(fake.Log(), "BrowseForFolder \"选择 Tarvix 的安装位置\" -> \"\"");
}

TEST_F(PickDestinationTest, EachPickGivesTheDirectoryAndTheSpaceLineOfItsDrive) {
  struct Case {
    std::optional<std::string> answer;  // nullopt: cancelled
    const char* installDir;
    const char* spaceText;
  };
  const Case cases[] = {
      {"D:\\", "D:\\Tarvix\\", "磁盘 D: 的空间不足，至少需要 15MB 的空间"},
      {"C:\\", "C:\\Tarvix\\", "磁盘 C: 可用空间 40.0GB 总大小 100.0GB"},
      {"C:\\Program Files", "C:\\Program Files\\Tarvix\\", "磁盘 C: 可用空间 40.0GB 总大小 100.0GB"},
      {"E:\\Tools\\", "E:\\Tools\\Tarvix\\", ""},  // a drive that cannot be queried: no line, no block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installDir);
    fake.ClearCalls();
    fake.QueueFolderAnswer(c.answer);

    const std::optional<PickedDestination> picked = PickDestination(fake, 7);

    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->installDir, c.installDir);
    EXPECT_EQ(picked->spaceText, c.spaceText);
    EXPECT_EQ(fake.Log(), "BrowseForFolder \"选择 Tarvix 的安装位置\" -> \"" + WithFinalBackslash(*c.answer) +
                              "\"\nDiskSpaceText " + c.installDir + " 15 -> \"" + c.spaceText + "\"");
  }
}

}  // namespace
}  // namespace tarvix
