// The log's services: each failed call is noted with its error and passed on as it was; profile
// values never reach the log.
#include "installer/install_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/installer/fake_system_services.h"
#include "platform/headless/headless_window_system.h"

namespace tarvix {
namespace {

class LoggedServicesTest : public ::testing::Test {
 protected:
  // The constructor body runs after all members are built, so the log starts only once `fake` and
  // `log` exist.
  LoggedServicesTest() { log.Start(); }
  HeadlessWindowSystem windows;
  FakeSystemServices fake{&windows};
  InstallLog log{fake};
  // This is declared last because it takes both the fake and the log. The calls below go through
  // it, while the fake's own record shows what reached the services.
  LoggedServices logged{fake, log};
};

TEST_F(LoggedServicesTest, NothingIsWrittenBeforeTheStart) {
  // A separate fake keeps this unstarted log's lines away from the fixture's started one.
  FakeSystemServices other{&windows};
  InstallLog notStarted{other};
  notStarted.Line("lost");
  EXPECT_FALSE(notStarted.Started());
  EXPECT_TRUE(other.LogLines().empty());
  EXPECT_TRUE(log.Started());
}

// Each call below fails in a different way. Throwing calls must still throw after being noted,
// calls answering false or "" must still answer so, and a RemoveFolder that cannot start must
// still give nullptr.
TEST_F(LoggedServicesTest, FailedCallsAreNotedWithTheirErrorAndPassedOn) {
  const std::string dir = "C:\\Program Files (x86)\\Tarvix\\";
  fake.AddFolder(dir);
  // The settings file is read-only, so the WriteIniValue below fails.
  fake.AddFile(dir + "TarvixCfg.ini", "[Settings]\r\n", {.readOnly = true});
  EXPECT_THROW(logged.CreateFolder("E:\\Missing\\Tarvix\\"), ServiceFailure);
  EXPECT_THROW(logged.RemoveFile(dir + "none.dll"), ServiceFailure);
  EXPECT_FALSE(logged.ExtractResource(101, "CUSTOM", dir + "7z.exe"));
  EXPECT_FALSE(logged.ReadResource(104, "CUSTOM", [](std::span<const uint8_t>) {}));
  // The secret value is not in the noted line, which names only the section, key and file.
  EXPECT_FALSE(logged.WriteIniValue("Psws", "Psw", "secret-value", dir + "TarvixCfg.ini"));
  EXPECT_EQ(logged.DiskSpaceText("Q:\\Tarvix\\", kRequiredSpaceMb), "");
  fake.FailAt("RunCommand");
  EXPECT_EQ(logged.RemoveFolder(dir), nullptr);
  // Calls that succeed, and answers that are no failure, are not noted.
  EXPECT_TRUE(logged.FolderExists(dir));
  EXPECT_FALSE(logged.FileExists(dir + "Tarvix.exe"));
  EXPECT_FALSE(logged.IsProcessRunning("Tarvix.exe"));
  EXPECT_EQ(logged.ReadIniValue("Settings", "PswWait", dir + "TarvixCfg.ini"), "");
  // The notes keep the call order; each is "service call failed: " followed by the operation and
  // its error text.
  EXPECT_EQ(fake.LogLines(),
            (std::vector<std::string>{
                "service call failed: CreateFolder: its parent folder is missing",
                "service call failed: RemoveFile: no such file",
                "service call failed: ExtractResource: CUSTOM 101 was not written to " + dir + "7z.exe",
                "service call failed: ReadResource: CUSTOM 104 is missing or could not be read",
                "service call failed: WriteIniValue: [Psws] Psw was not written to " + dir + "TarvixCfg.ini",
                "service call failed: DiskSpaceText: the drive of Q:\\Tarvix\\ could not be queried",
                "service call failed: RemoveFolder: the removal of " + dir + " could not be started",
            }));
  // Each call reached the services unchanged.
  EXPECT_EQ(fake.Calls().front(), "CreateFolder E:\\Missing\\Tarvix\\ -> failed");
}

}  // namespace
}  // namespace tarvix
