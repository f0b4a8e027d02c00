// Keeping the user's settings, on the fake services' files in memory: which keys travel from the
// old files into the newly unpacked ones and in what order, that nothing else does, and that the
// user's only copies are never deleted before their values have arrived or lost in a recovery.
#include "installer/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/installer/fake_system_services.h"

namespace tarvix {
namespace {

const std::string kInstallDir = "D:\\Apps\\Tarvix\\";
const std::string kCfg = kInstallDir + "TarvixCfg.ini";
const std::string kXm5 = kInstallDir + "Tarvix.xm5";
const std::string kCfgBak = kCfg + ".bak";
const std::string kXm5Bak = kXm5 + ".bak";

// The payload's default files: the carried keys and a few the application adds that are not.
const std::string kDefaultCfg =
    "[Settings]\r\nFirst=1\r\nBGPic=\r\nPsw=\r\nPswWait=30\r\nTxt=默认\r\nTheme=Light\r\nVersion=2.0\r\n";
const std::string kDefaultXm5 = "[Psws]\r\nPsw=\r\nUSB=0\r\nCount=0\r\n";

// A user's files: every carried key of "Settings" set (one of them empty), custom values for
// keys that are not carried.
const std::string kUserCfg =
    "[Settings]\r\nFirst=0\r\nBGPic=C:\\Pictures\\sea.jpg\r\nPsw=8d3f\r\nPswLarge=1\r\nPswWait=45\r\n"
    "PswErr=3\r\nKey=F12\r\nTxt=\r\nScr=1\r\nScrWait=600\r\nExitPsw=77aa\r\nUNR=1\r\nFormLeft=120\r\n"
    "Theme=Dark\r\nVersion=1.0\r\n";
const std::string kUserXm5 = "[Psws]\r\nPsw=5e21\r\nUSB=1\r\nCount=9\r\n";

// The logged calls that start with `prefix`, in order.
std::vector<std::string> CallsOf(const FakeSystemServices& fake, const std::string& prefix) {
  std::vector<std::string> calls;
  for (const std::string& line : fake.Calls()) {
    if (line.rfind(prefix, 0) == 0) calls.push_back(line);
  }
  return calls;
}

// The operation a call fails with, or "" when it succeeds.
template <typename Call>
std::string FailureOf(Call&& call) {
  try {
    call();
  } catch (const ServiceFailure& failure) {
    return failure.Operation();
  }
  return {};
}

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() { fake.AddFolder(kInstallDir); }

  // The user's files moved aside by `keeper`, and the payload's defaults unpacked in their place.
  void BackUpAndUnpack(FakeFileAttributes unpackedXm5 = {}) {
    fake.AddFile(kCfg, kUserCfg);
    fake.AddFile(kXm5, kUserXm5);
    ASSERT_TRUE(keeper.BackUp());
    fake.AddFile(kCfg, kDefaultCfg);
    fake.AddFile(kXm5, kDefaultXm5, unpackedXm5);
  }

  FakeSystemServices fake;
  SettingsKeeper keeper{fake, kInstallDir};
};

TEST_F(SettingsTest, CarriesTheListedKeysInTheirOrderAndLeavesEveryOtherKeyToTheNewFile) {
  fake.AddFile(kCfgBak, kUserCfg);
  fake.AddFile(kCfg, kDefaultCfg);
  fake.ClearCalls();

  EXPECT_TRUE(MigrateSettings(fake, kCfgBak, kCfg));

  // Every carried key is read, "Settings" first, then "Psws", which this file lacks.
  const char* const read[][3] = {
      {"Settings", "First", "0"},
      {"Settings", "BGPic", "C:\\Pictures\\sea.jpg"},
      {"Settings", "Psw", "8d3f"},
      {"Settings", "PswLarge", "1"},
      {"Settings", "PswWait", "45"},
      {"Settings", "PswErr", "3"},
      {"Settings", "Key", "F12"},
      {"Settings", "Txt", ""},
      {"Settings", "Scr", "1"},
      {"Settings", "ScrWait", "600"},
      {"Settings", "ExitPsw", "77aa"},
      {"Settings", "UNR", "1"},
      {"Settings", "FormLeft", "120"},
      {"Psws", "Psw", ""},
      {"Psws", "USB", ""},
  };
  std::vector<std::string> expectedReads;
  for (const auto& [section, key, value] : read) {
    expectedReads.push_back(std::string("ReadIniValue [") + section + "] " + key + " " + kCfgBak + " -> \"" + value +
                            "\"");
  }
  EXPECT_EQ(CallsOf(fake, "ReadIniValue"), expectedReads);
  // Only non-empty values are written, in the same order; the empty "Txt" and the missing
  // section are not.
  const std::string to = "\" " + kCfg + " -> true";
  EXPECT_EQ(
      CallsOf(fake, "WriteIniValue"),
      (std::vector<std::string>{
          "WriteIniValue [Settings] First=\"0" + to, "WriteIniValue [Settings] BGPic=\"C:\\Pictures\\sea.jpg" + to,
          "WriteIniValue [Settings] Psw=\"8d3f" + to, "WriteIniValue [Settings] PswLarge=\"1" + to,
          "WriteIniValue [Settings] PswWait=\"45" + to, "WriteIniValue [Settings] PswErr=\"3" + to,
          "WriteIniValue [Settings] Key=\"F12" + to, "WriteIniValue [Settings] Scr=\"1" + to,
          "WriteIniValue [Settings] ScrWait=\"600" + to, "WriteIniValue [Settings] ExitPsw=\"77aa" + to,
          "WriteIniValue [Settings] UNR=\"1" + to, "WriteIniValue [Settings] FormLeft=\"120" + to}));

  EXPECT_EQ(fake.ReadIniValue("Settings", "PswWait", kCfg), "45");
  EXPECT_EQ(fake.ReadIniValue("Settings", "BGPic", kCfg), "C:\\Pictures\\sea.jpg");
  EXPECT_EQ(fake.ReadIniValue("Settings", "Txt", kCfg), "默认");     // empty old value: the new default
  EXPECT_EQ(fake.ReadIniValue("Settings", "Theme", kCfg), "Light");  // not carried
  EXPECT_EQ(fake.ReadIniValue("Settings", "Version", kCfg), "2.0");  // not carried
  EXPECT_EQ(fake.FileContent(kCfg)->find("[Psws]"), std::string::npos);
  EXPECT_EQ(fake.FileContent(kCfgBak), kUserCfg);  // the source is only read
}

TEST_F(SettingsTest, BothListsApplyToBothFiles) {
  fake.AddFile(kXm5Bak, kUserXm5 + "[Settings]\r\nFirst=0\r\n");
  fake.AddFile(kXm5, kDefaultXm5);

  EXPECT_TRUE(MigrateSettings(fake, kXm5Bak, kXm5));

  EXPECT_EQ(fake.ReadIniValue("Psws", "Psw", kXm5), "5e21");
  EXPECT_EQ(fake.ReadIniValue("Psws", "USB", kXm5), "1");
  EXPECT_EQ(fake.ReadIniValue("Psws", "Count", kXm5), "0");  // not carried
  EXPECT_EQ(fake.ReadIniValue("Settings", "First", kXm5), "0");
}

TEST_F(SettingsTest, LongValuesArriveCutToTheProfileBuffer) {
  struct Case {
    const char* name;
    std::string old;
    std::string arrived;
  };
  const Case cases[] = {
      {"127 characters arrive whole", std::string(127, 'a'), std::string(127, 'a')},
      {"128 lose the last", std::string(128, 'b'), std::string(127, 'b')},
      {"200 arrive as their first 127", std::string(100, 'c') + std::string(100, 'd'),
       std::string(100, 'c') + std::string(27, 'd')},
      {"characters, not bytes, are counted", std::string(150, 'e').replace(0, 3, "壁纸"),
       "壁纸" + std::string(125, 'e')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.AddFile(kCfgBak, "[Settings]\r\nBGPic=" + c.old + "\r\n");
    fake.AddFile(kCfg, kDefaultCfg);
    EXPECT_TRUE(MigrateSettings(fake, kCfgBak, kCfg));
    EXPECT_EQ(fake.ReadIniValue("Settings", "BGPic", kCfg), c.arrived);
    EXPECT_NE(fake.FileContent(kCfg)->find("BGPic=" + c.arrived + "\r\n"), std::string::npos);
  }
}

TEST_F(SettingsTest, ARefusedWriteIsReportedAndTheLaterKeysAreStillCopied) {
  fake.AddFile(kCfgBak, kUserCfg);
  fake.AddFile(kCfg, kDefaultCfg);
  fake.FailAt("WriteIniValue", 2);  // BGPic

  EXPECT_FALSE(MigrateSettings(fake, kCfgBak, kCfg));
  EXPECT_EQ(fake.ReadIniValue("Settings", "BGPic", kCfg), "");
  EXPECT_EQ(fake.ReadIniValue("Settings", "FormLeft", kCfg), "120");

  fake.AddFile(kXm5, kDefaultXm5, {.readOnly = true});
  fake.AddFile(kXm5Bak, kUserXm5);
  EXPECT_FALSE(MigrateSettings(fake, kXm5Bak, kXm5));
  EXPECT_EQ(fake.FileContent(kXm5), kDefaultXm5);
}

TEST_F(SettingsTest, TheFilesCountAsPresentOnlyTogether) {
  struct Case {
    const char* name;
    bool cfg;
    bool xm5;
    bool present;
  };
  const Case cases[] = {
      {"both", true, true, true},
      {"only TarvixCfg.ini", true, false, false},
      {"only Tarvix.xm5", false, true, false},
      {"neither", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystemServices world;
    world.AddFolder(kInstallDir);
    if (c.cfg) world.AddFile(kCfg, kUserCfg);
    if (c.xm5) world.AddFile(kXm5, kUserXm5);
    world.AddFile(kCfgBak, "stale");
    world.AddFile(kXm5Bak, "stale");
    EXPECT_EQ(SettingsFilesPresent(world, kInstallDir), c.present);
    // Without both files nothing is moved, and older copies are left alone.
    SettingsKeeper rowKeeper(world, kInstallDir);
    EXPECT_EQ(rowKeeper.BackUp(), c.present);
    EXPECT_EQ(world.HasFile(kCfg), c.cfg && !c.present);
    EXPECT_EQ(world.FileContent(kCfgBak), c.present ? kUserCfg : "stale");
    EXPECT_EQ(world.FileContent(kXm5Bak), c.present ? kUserXm5 : "stale");
    EXPECT_EQ(rowKeeper.HoldsMovedSettings(), c.present);
  }
}

TEST_F(SettingsTest, AnInstallationOverTheUserFilesKeepsTheirValuesAndLeavesNoCopies) {
  fake.AddFile(kCfg, kUserCfg);
  fake.AddFile(kXm5, kUserXm5);
  fake.AddFile(kCfgBak, "stale");
  fake.AddFile(kXm5Bak, "stale");

  ASSERT_TRUE(keeper.BackUp());
  fake.Note("unpacked");
  fake.AddFile(kCfg, kDefaultCfg);
  fake.AddFile(kXm5, kDefaultXm5);
  ASSERT_TRUE(keeper.Restore());

  const std::vector<std::string> moves = {
      "FileExists " + kCfg + " -> true",
      "FileExists " + kXm5 + " -> true",
      "FileExists " + kCfgBak + " -> true",
      "RemoveFile " + kCfgBak,
      "FileExists " + kXm5Bak + " -> true",
      "RemoveFile " + kXm5Bak,
      "RenameFile " + kCfg + " -> " + kCfgBak,
      "RenameFile " + kXm5 + " -> " + kXm5Bak,
      "unpacked",
      "FileExists " + kXm5Bak + " -> true",
      "FileExists " + kCfgBak + " -> true",
  };
  std::vector<std::string> seen;
  for (const std::string& line : fake.Calls()) {
    if (line.rfind("ReadIniValue", 0) != 0 && line.rfind("WriteIniValue", 0) != 0) seen.push_back(line);
  }
  std::vector<std::string> expected = moves;
  expected.push_back("RemoveFile " + kCfgBak);
  expected.push_back("RemoveFile " + kXm5Bak);
  EXPECT_EQ(seen, expected);

  // Merged into the new files: the user's listed values, the new defaults for the rest.
  EXPECT_EQ(fake.ReadIniValue("Settings", "PswWait", kCfg), "45");
  EXPECT_EQ(fake.ReadIniValue("Settings", "Theme", kCfg), "Light");
  EXPECT_EQ(fake.ReadIniValue("Psws", "Psw", kXm5), "5e21");
  EXPECT_EQ(fake.ReadIniValue("Psws", "USB", kXm5), "1");
  EXPECT_EQ(fake.ReadIniValue("Psws", "Count", kXm5), "0");
  EXPECT_FALSE(fake.HasFile(kCfgBak));
  EXPECT_FALSE(fake.HasFile(kXm5Bak));
  EXPECT_FALSE(keeper.HoldsMovedSettings());
}

TEST_F(SettingsTest, RestoreWithACopyMissingMergesNothingAndKeepsTheOtherCopy) {
  fake.AddFile(kCfgBak, kUserCfg);
  fake.AddFile(kCfg, kDefaultCfg);
  fake.AddFile(kXm5, kDefaultXm5);

  EXPECT_FALSE(keeper.Restore());
  EXPECT_TRUE(fake.HasFile(kCfgBak));
  EXPECT_EQ(fake.FileContent(kCfg), kDefaultCfg);
  EXPECT_TRUE(CallsOf(fake, "ReadIniValue").empty());
}

TEST_F(SettingsTest, RestoreKeepsBothCopiesWhenAValueCouldNotBeWritten) {
  BackUpAndUnpack({.inUse = true});

  EXPECT_EQ(FailureOf([&] { keeper.Restore(); }), "WriteIniValue");
  EXPECT_EQ(fake.FileContent(kCfgBak), kUserCfg);
  EXPECT_EQ(fake.FileContent(kXm5Bak), kUserXm5);
  EXPECT_TRUE(CallsOf(fake, "RemoveFile").empty());
  EXPECT_TRUE(keeper.HoldsMovedSettings());
}

TEST_F(SettingsTest, PutBackReturnsTheUserFilesThisRunMovedAside) {
  struct Case {
    const char* name;
    FakeFileAttributes xm5;  // how the user's Tarvix.xm5 resists being moved
    bool unpacked;           // whether the payload's defaults were unpacked before the failure
    int putBack;
  };
  const Case cases[] = {
      {"after the unpacking, replacing the defaults", {}, true, 2},
      {"before the unpacking", {}, false, 2},
      {"after the backup failed halfway", {.inUse = true}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystemServices world;
    world.AddFolder(kInstallDir);
    world.AddFile(kCfg, kUserCfg);
    world.AddFile(kXm5, kUserXm5, c.xm5);
    SettingsKeeper rowKeeper(world, kInstallDir);
    const std::string failure = FailureOf([&] { rowKeeper.BackUp(); });
    EXPECT_EQ(failure, c.xm5.inUse ? "RenameFile" : "");
    if (c.unpacked) {
      world.AddFile(kCfg, kDefaultCfg);
      world.AddFile(kXm5, kDefaultXm5);
    }

    EXPECT_EQ(rowKeeper.PutBack(), c.putBack);
    EXPECT_EQ(world.FileContent(kCfg), kUserCfg);
    EXPECT_EQ(world.FileContent(kXm5), kUserXm5);
    EXPECT_FALSE(world.HasFile(kCfgBak));
    EXPECT_FALSE(world.HasFile(kXm5Bak));
    EXPECT_FALSE(rowKeeper.HoldsMovedSettings());
    EXPECT_EQ(rowKeeper.PutBack(), 0);
  }
}

TEST_F(SettingsTest, PutBackLeavesCopiesThisRunDidNotMake) {
  // Copies from an earlier run, and only one current file: nothing is moved this time.
  fake.AddFile(kCfg, kUserCfg);
  fake.AddFile(kCfgBak, "older");
  fake.AddFile(kXm5Bak, "older");
  ASSERT_FALSE(keeper.BackUp());

  EXPECT_EQ(keeper.PutBack(), 0);
  EXPECT_EQ(fake.FileContent(kCfg), kUserCfg);
  EXPECT_EQ(fake.FileContent(kCfgBak), "older");
  EXPECT_EQ(fake.FileContent(kXm5Bak), "older");
}

TEST_F(SettingsTest, PutBackAfterAMergedRestoreHasNothingToReturn) {
  BackUpAndUnpack();
  ASSERT_TRUE(keeper.Restore());
  const std::string merged = *fake.FileContent(kCfg);

  EXPECT_EQ(keeper.PutBack(), 0);
  EXPECT_EQ(fake.FileContent(kCfg), merged);
}

}  // namespace
}  // namespace tarvix
