// Keeping the user's settings on the real profile functions and files: every key of the merged
// files reads back as it does on the fake world the wizard's tests use, and the user's copies
// stay while the new files cannot be written.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "installer/services/win32/win32_system_services.h"
#include "installer/settings.h"
#include "platform/win32/utf16.h"
#include "tests/installer/fake_system_services.h"

namespace tarvix::win32 {
namespace {

namespace fs = std::filesystem;

// The user's files: quoted values, blanks around the equals sign, a value longer than a profile
// read gives back, an empty carried value and keys that are not carried.
const std::string kUserCfg =
    "[Settings]\r\nFirst=0\r\nBGPic = \"C:\\Pictures\\sea.jpg\"\r\nPswWait=45\r\nTxt=\r\nKey='F12'\r\n"
    "Scr=" +
    std::string(150, 's') + "\r\nTheme=Dark\r\n[Psws]\r\nUSB=E:\r\n";
const std::string kUserXm5 = "[Psws]\r\nPsw=5e21\r\nUSB=1\r\nCount=9\r\n";
const std::string kDefaultCfg = "[Settings]\r\nFirst=1\r\nPswWait=30\r\nTxt=Hello\r\nTheme=Light\r\n";
const std::string kDefaultXm5 = "[Psws]\r\nPsw=\r\nUSB=0\r\nCount=0\r\n";

// Every key the files hold or might, carried or not.
const char* const kKeys[][2] = {
    {"Settings", "First"}, {"Settings", "BGPic"}, {"Settings", "PswWait"}, {"Settings", "Txt"}, {"Settings", "Key"},
    {"Settings", "Scr"},   {"Settings", "Theme"}, {"Psws", "Psw"},         {"Psws", "USB"},     {"Psws", "Count"},
};

std::string ReadText(const std::string& path) {
  std::ifstream in(fs::path(WideFromUtf8(path)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(fs::path(WideFromUtf8(path)), std::ios::binary) << text;
}

class Win32SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tarvix_settings_" + std::to_string(GetCurrentProcessId()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    dir_ = Utf8FromWide(folder_.wstring()) + "\\";
    fake_.AddFolder(kFakeDir);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The user's files in place on the system and in the fake world.
  void PlaceUserFiles() {
    WriteText(dir_ + kSettingsFile, kUserCfg);
    WriteText(dir_ + kPasswordsFile, kUserXm5);
    fake_.AddFile(kFakeDir + kSettingsFile, kUserCfg);
    fake_.AddFile(kFakeDir + kPasswordsFile, kUserXm5);
  }
  // The payload's defaults unpacked in place of the files moved aside.
  void UnpackDefaults() {
    WriteText(dir_ + kSettingsFile, kDefaultCfg);
    WriteText(dir_ + kPasswordsFile, kDefaultXm5);
    fake_.AddFile(kFakeDir + kSettingsFile, kDefaultCfg);
    fake_.AddFile(kFakeDir + kPasswordsFile, kDefaultXm5);
  }

  const std::string kFakeDir = "D:\\Apps\\Tarvix\\";
  fs::path folder_;
  std::string dir_;
  Win32SystemServices services_{"Local\\TarvixSettingsTest"};
  FakeSystemServices fake_;
};

TEST_F(Win32SettingsTest, MergedFilesReadTheSameOnTheSystemAsInTheFakeWorld) {
  PlaceUserFiles();
  SettingsKeeper real(services_, dir_);
  SettingsKeeper fake(fake_, kFakeDir);
  ASSERT_TRUE(real.BackUp());
  ASSERT_TRUE(fake.BackUp());
  UnpackDefaults();
  ASSERT_TRUE(real.Restore());
  ASSERT_TRUE(fake.Restore());

  for (const std::string file : {kSettingsFile, kPasswordsFile}) {
    for (const auto& [section, key] : kKeys) {
      SCOPED_TRACE(file + " [" + section + "] " + key);
      EXPECT_EQ(services_.ReadIniValue(section, key, dir_ + file), fake_.ReadIniValue(section, key, kFakeDir + file));
    }
    EXPECT_FALSE(services_.FileExists(dir_ + file + kBackupSuffix));
  }
  // A few of them spelled out, so that both cannot be wrong alike.
  EXPECT_EQ(services_.ReadIniValue("Settings", "BGPic", dir_ + kSettingsFile), "C:\\Pictures\\sea.jpg");
  EXPECT_EQ(services_.ReadIniValue("Settings", "Txt", dir_ + kSettingsFile), "Hello");
  EXPECT_EQ(services_.ReadIniValue("Settings", "Theme", dir_ + kSettingsFile), "Light");
  EXPECT_EQ(services_.ReadIniValue("Settings", "Scr", dir_ + kSettingsFile), std::string(127, 's'));
  EXPECT_EQ(services_.ReadIniValue("Psws", "USB", dir_ + kSettingsFile), "E:");
  EXPECT_EQ(services_.ReadIniValue("Psws", "USB", dir_ + kPasswordsFile), "1");
  EXPECT_EQ(services_.ReadIniValue("Psws", "Count", dir_ + kPasswordsFile), "0");
}

TEST_F(Win32SettingsTest, TheCopiesStayWhileANewFileIsHeldAndGoBackAfterwards) {
  PlaceUserFiles();
  SettingsKeeper keeper(services_, dir_);
  ASSERT_TRUE(keeper.BackUp());
  UnpackDefaults();

  // Another program holds the new Tarvix.xm5 open without sharing it.
  HANDLE held = CreateFileW(WideFromUtf8(dir_ + kPasswordsFile).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_THROW(keeper.Restore(), ServiceFailure);
  CloseHandle(held);
  EXPECT_EQ(ReadText(dir_ + kSettingsFile + kBackupSuffix), kUserCfg);
  EXPECT_EQ(ReadText(dir_ + kPasswordsFile + kBackupSuffix), kUserXm5);

  EXPECT_EQ(keeper.PutBack(), 2);
  EXPECT_EQ(ReadText(dir_ + kSettingsFile), kUserCfg);
  EXPECT_EQ(ReadText(dir_ + kPasswordsFile), kUserXm5);
  EXPECT_FALSE(fs::exists(fs::path(WideFromUtf8(dir_ + kSettingsFile + kBackupSuffix))));
}

}  // namespace
}  // namespace tarvix::win32
