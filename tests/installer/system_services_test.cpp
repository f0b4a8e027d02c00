// The portable pieces of the installer's services: the pause on the window system's clock, the
// free-space line, and the texts of the commands, paths and values the services build.
#include "installer/services/system_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "installer/services/profile_text.h"
#include "platform/headless/headless_window_system.h"

namespace tarvix {
namespace {

// Byte counts of one mebibyte (1,048,576) and one gibibyte (1,073,741,824); the disk-space texts
// divide by these powers of two, so 15 * kMb is exactly the 15 MB threshold.
constexpr uint64_t kMb = uint64_t{1} << 20;
constexpr uint64_t kGb = uint64_t{1} << 30;

// Each case checks elapsed time as an unsigned difference, so a start near 0xFFFFFFFF still reads
// as the right span: starting at 0xFFFFFFFF - 99 and pausing 100 ms lands the clock on 0, and 0
// minus the start wraps back to 100.
TEST(WaitMs, PausesOnTheClockAndRunsTheTimersDueMeanwhileAcrossATickWrap) {
  struct Case {
    const char* name;
    uint32_t startTick;
    uint32_t milliseconds;
    uint32_t elapsed;  // on the virtual clock, which each round of events moves by 1 ms
    int32_t ticks;     // of a 100 ms timer set before the pause
  };
  // The 100 ms timer fires once for each full 100 ms inside the pause, so 2000 ms gives 20 ticks
  // and 500 ms gives 5 even when the count wraps midway; a zero pause still runs one round of
  // events, which moves the clock by 1.
  const Case cases[] = {
      {"zero still handles the pending events once", 5000, 0, 1, 0},
      {"one millisecond", 5000, 1, 1, 0},
      {"a fixed pause of the install sequence", 5000, 2000, 2000, 20},
      {"across the wrap of the tick count", 0xFFFFFFFFu - 150, 500, 500, 5},
      {"ending exactly on the wrap", 0xFFFFFFFFu - 99, 100, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessWindowSystem windows;
    windows.SetTickCount(c.startTick);
    int32_t ticks = 0;
    windows.SetTimer(100, [&] { ++ticks; });
    WaitMs(windows, c.milliseconds);
    EXPECT_EQ(windows.TickCount() - c.startTick, c.elapsed);
    EXPECT_EQ(ticks, c.ticks);
  }
}

TEST(WaitMs, HandlesAClickOfTheUserDuringThePause) {
  // A timer stands for any handler: it runs inside the pause, and may itself pause (re-entry).
  HeadlessWindowSystem windows;
  std::vector<uint32_t> seen;
  const uint32_t start = windows.TickCount();
  TimerHandle timer = 0;
  // The handler kills its own timer first, so the nested 50 ms pause cannot fire it again; it
  // records 300 on entry and 350 after the inner pause.
  timer = windows.SetTimer(300, [&] {
    windows.KillTimer(timer);
    seen.push_back(windows.TickCount() - start);
    WaitMs(windows, 50);
    seen.push_back(windows.TickCount() - start);
  });
  WaitMs(windows, 1000);
  EXPECT_EQ(seen, (std::vector<uint32_t>{300, 350}));
  // The outer pause still ends at 1000 rather than 1050, so time spent in the inner pause counts
  // toward the outer one instead of being added to it.
  EXPECT_EQ(windows.TickCount() - start, 1000u);
}

TEST(WaitMs, IdleWaitIsOfferedTheTimeLeft) {
  HeadlessWindowSystem windows;
  std::vector<uint32_t> offered;
  // A 4 ms pause offers the idle callback the time still left after each 1 ms round, 3, 2 and 1,
  // and never offers 4 or 0.
  WaitMs(windows, 4, [&](uint32_t remaining) { offered.push_back(remaining); });
  EXPECT_EQ(offered, (std::vector<uint32_t>{3, 2, 1}));
}

TEST(DiskSpaceText, GigabytesRoundHalfToEvenOnOneDecimal) {
  struct Case {
    const char* name;
    uint64_t bytes;
    const char* text;
  };
  // These fractions of a gigabyte are exact in binary, so 12 * kGb + kGb / 4 is a true tie at
  // 12.25 and the rounding rule decides it, while one extra byte tips it to 12.3. The last case is
  // 2^64 - 1 bytes, just under 2^34 GB, which must come out as 17179869184.0 without the byte
  // count overflowing on the way.
  const Case cases[] = {
      {"12.25 is a tie and goes to the even 12.2", 12 * kGb + kGb / 4, "12.2"},
      {"12.75 is a tie and goes to the even 12.8", 12 * kGb + 3 * kGb / 4, "12.8"},
      {"just above the tie rounds up", 12 * kGb + kGb / 4 + 1, "12.3"},
      {"0.04 shows 0.0", kGb * 4 / 100, "0.0"},
      {"0.25 is a tie and goes to 0.2", kGb / 4, "0.2"},
      {"nothing", 0, "0.0"},
      {"99.96 carries into the units", kGb * 9996 / 100, "100.0"},
      {"a whole number keeps its decimal", 500 * kGb, "500.0"},
      {"the largest count does not overflow", std::numeric_limits<uint64_t>::max(), "17179869184.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GigabytesText(c.bytes), c.text);
  }
}

// Free space is compared with threshold * kMb in bytes before any rounding: exactly 15 * kMb,
// which is 15,728,640 bytes, passes and shows as 0.0GB, while one byte fewer fails. The drive is
// the path's first two characters as written, so e: keeps its lower case.
TEST(DiskSpaceText, TheThresholdIsComparedUnroundedInBytes) {
  struct Case {
    const char* name;
    std::string path;
    uint64_t freeBytes;
    uint64_t totalBytes;
    int32_t threshold;
    std::string text;
  };
  const Case cases[] = {
      {"exactly 15.0 MB free passes", "C:\\Program Files\\Tarvix\\", 15 * kMb, 100 * kGb, 15,
       "磁盘 C: 可用空间 0.0GB 总大小 100.0GB"},
      {"one byte less does not", "D:\\Tarvix\\", 15 * kMb - 1, 100 * kGb, 15, "磁盘 D: 的空间不足，至少需要 15MB 的空间"},
      {"the example of a C: drive", "C:\\Program Files (x86)\\Tarvix\\", kGb * 1234 / 100, kGb * 9996 / 100, 15,
       "磁盘 C: 可用空间 12.3GB 总大小 100.0GB"},
      {"the drive is the path's first two characters as written", "e:\\x\\", 2 * kGb, 4 * kGb, 15,
       "磁盘 e: 可用空间 2.0GB 总大小 4.0GB"},
      {"another threshold is written whole", "F:\\", 99 * kMb, kGb, 100, "磁盘 F: 的空间不足，至少需要 100MB 的空间"},
      {"an empty path gives nothing", "", 0, 0, 15, ""},
  };
  // The threshold is widened to 64 bits before it is multiplied by kMb, and an empty path never
  // counts as short of space even though its free byte count is 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = FormatDiskSpaceText(c.path, c.freeBytes, c.totalBytes, c.threshold);
    EXPECT_EQ(text, c.text);
    // The callers' space check is the substring.
    EXPECT_EQ(text.find("不足") != std::string::npos, c.freeBytes < static_cast<uint64_t>(c.threshold) * kMb && !c.path.empty());
  }
}

TEST(SystemServicesText, CommandsQuoteTheirPathsAsTheProgramsExpect) {
  EXPECT_EQ(RemoveFolderCommand("C:\\Program Files\\Tarvix\\"), "cmd.exe /c rd /s /q \"C:\\Program Files\\Tarvix\\\"");
  // The installer's own file is still held when the deletion starts: tried again while it is there.
  EXPECT_EQ(DeleteFileCommand("C:\\Users\\me\\Down loads\\TarvixSetup.exe"),
            "cmd.exe /c del /f /q \"C:\\Users\\me\\Down loads\\TarvixSetup.exe\" >nul 2>nul"
            " & if exist \"C:\\Users\\me\\Down loads\\TarvixSetup.exe\" (ping -n 2 127.0.0.1 >nul &"
            " del /f /q \"C:\\Users\\me\\Down loads\\TarvixSetup.exe\" >nul 2>nul)"
            " & if exist \"C:\\Users\\me\\Down loads\\TarvixSetup.exe\" (ping -n 4 127.0.0.1 >nul &"
            " del /f /q \"C:\\Users\\me\\Down loads\\TarvixSetup.exe\" >nul 2>nul)"
            " & if exist \"C:\\Users\\me\\Down loads\\TarvixSetup.exe\" (ping -n 6 127.0.0.1 >nul &"
            " del /f /q \"C:\\Users\\me\\Down loads\\TarvixSetup.exe\" >nul 2>nul)");

  struct Case {
    const char* name;
    std::string program;
    std::string arguments;
    std::string line;
  };
  // A program path holding a double quote, a control character or a pipe, or an empty path, yields
  // an empty line instead of a command; arguments follow the quoted path after one blank, and only
  // when there are any.
  const Case cases[] = {
      {"a path with spaces is quoted whole", "C:\\Program Files\\Tarvix\\7z.exe",
       "x \"C:\\Program Files\\Tarvix\\Tarvix.7z\" -y -o\"C:\\Program Files\\Tarvix\\\"",
       "\"C:\\Program Files\\Tarvix\\7z.exe\" x \"C:\\Program Files\\Tarvix\\Tarvix.7z\" -y "
       "-o\"C:\\Program Files\\Tarvix\\\""},
      {"no arguments, no trailing blank", "C:\\Program Files\\Tarvix\\Tarvix.exe", "",
       "\"C:\\Program Files\\Tarvix\\Tarvix.exe\""},
      {"a double quote cannot be in a path", "C:\\a\" & evil.exe \"\\b.exe", "", ""},
      {"nor a control character", "C:\\a\tb\\c.exe", "", ""},
      {"an empty path starts nothing", "", "x", ""},
      {"nor one with a pipe", "C:\\a|b.exe", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuotedProgramCommandLine(c.program, c.arguments), c.line);
  }
}

TEST(SystemServicesText, PathsHoldOnlyCharactersAWindowsPathCanHold) {
  struct Case {
    std::string path;
    bool plain;
  };
  // Spaces, ampersands, semicolons, percent signs, brackets, CJK text, UNC prefixes and the empty
  // path are accepted. Quotes, NUL, CR, LF, other bytes below 0x20 and the characters < > | ? *
  // are refused, and a colon passes only in the drive prefix.
  const Case cases[] = {
      {"D:\\Apps\\Tarvix\\", true},
      {"C:\\Program Files (x86)\\Tarvix 2 & more; 50% [x]\\", true},
      {"C:\\用户\\锁屏\\", true},
      {"\\\\server\\share\\Tarvix\\", true},
      {"", true},
      {"D:\\Apps\\Tar\"vix\\", false},
      {"D:\\Apps\" & calc & \"\\", false},
      {std::string("D:\\Apps\\\0x\\", 11), false},
      {"D:\\Apps\r\n\\", false},
      {"D:\\Apps\\\x1F\\", false},
      {"D:\\a<b\\", false},
      {"D:\\a>b\\", false},
      {"D:\\a|b\\", false},
      {"D:\\a?\\", false},
      {"D:\\*\\", false},
      {"D:\\a:b\\", false},
      {":D\\", false},
  };
  // The NUL case is built with an explicit length of 11 because constructing from a char pointer
  // alone would stop at the embedded \0 and drop the rest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HoldsOnlyPathCharacters(c.path), c.plain);
  }
}

TEST(SystemServicesText, TheCommandLineLosesTheProgramPathOnly) {
  struct Case {
    const char* full;
    const char* arguments;
  };
  // A quoted program path ends at its closing quote, an unquoted one at the first blank or tab,
  // and the blanks after it are dropped. Text glued to a closing quote, as in "C:\setup.exe"x,
  // still belongs to the program part, so only y remains.
  const Case cases[] = {
      {"\"C:\\Users\\me\\Down loads\\setup.exe\" D:\\Apps\\Tarvix\\@@D:\\Apps\\Tarvix\\Tarvix.exe",
       "D:\\Apps\\Tarvix\\@@D:\\Apps\\Tarvix\\Tarvix.exe"},
      {"setup.exe   a b", "a b"},
      {"setup.exe\t@@x", "@@x"},
      {"\"C:\\setup.exe\"", ""},
      {"\"C:\\setup.exe\"x y", "y"},
      {"setup.exe", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(ArgumentsOfCommandLine(c.full), c.arguments);
  }
}

TEST(SystemServicesText, ProgramLocationAndDriveNames) {
  struct LocationCase {
    const char* path;
    const char* folder;
    const char* title;
  };
  // The folder is the text before the last backslash, except at a drive root, which keeps D:\. The
  // title drops only the last extension, so setup.v2.exe gives setup.v2, and a name without an
  // extension stays whole.
  const LocationCase locations[] = {
      {"C:\\Users\\me\\Downloads\\TarvixSetup.exe", "C:\\Users\\me\\Downloads", "TarvixSetup"},
      {"D:\\setup.v2.exe", "D:\\", "setup.v2"},
      {"\\\\server\\share\\Setup", "\\\\server\\share", "Setup"},
  };
  for (const LocationCase& c : locations) {
    SCOPED_TRACE(c.path);
    const ProgramLocation location = LocationOfProgramPath(c.path);
    EXPECT_EQ(location.folder, c.folder);
    EXPECT_EQ(location.fileTitle, c.title);
  }

  struct DriveCase {
    const char* path;
    const char* drive;
  };
  // A drive name is a letter and a colon, or a UNC \\server\share pair. A server without a share,
  // a relative path, a digit before the colon, a bare letter or an empty server name all give an
  // empty text.
  const DriveCase drives[] = {
      {"C:\\Program Files\\Tarvix\\", "C:"}, {"d:", "d:"},       {"\\\\server\\share\\Tarvix\\", "\\\\server\\share"},
      {"\\\\server", ""},                    {"Tarvix\\", ""},   {"C", ""},
      {"1:\\", ""},                          {"", ""},           {"\\\\\\x", ""},
  };
  for (const DriveCase& c : drives) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DriveNameOf(c.path), c.drive);
  }
}

TEST(SystemServicesText, ShortcutFilesAndTargets) {
  // The .lnk ending is matched without regard to case and kept as written; a bare lnk has no dot,
  // so it gets the ending appended.
  EXPECT_EQ(ShortcutFilePath("C:\\Desktop", "Tarvix"), "C:\\Desktop\\Tarvix.lnk");
  EXPECT_EQ(ShortcutFilePath("C:\\Desktop", "Tarvix.lnk"), "C:\\Desktop\\Tarvix.lnk");
  EXPECT_EQ(ShortcutFilePath("C:\\Desktop", "Tarvix.LnK"), "C:\\Desktop\\Tarvix.LnK");
  EXPECT_EQ(ShortcutFilePath("C:\\Menu\\Brenmoor Tarvix", "卸载 Tarvix"), "C:\\Menu\\Brenmoor Tarvix\\卸载 Tarvix.lnk");
  EXPECT_EQ(ShortcutFilePath("C:\\Desktop", "lnk"), "C:\\Desktop\\lnk.lnk");

  EXPECT_EQ(ShortcutTargetPath("C:\\Program Files\\Tarvix\\", "Tarvix.exe"), "C:\\Program Files\\Tarvix\\Tarvix.exe");
  EXPECT_EQ(ShortcutTargetPath("C:\\Program Files\\Tarvix", "Tarvix.exe"), "C:\\Program Files\\Tarvix\\Tarvix.exe");

  EXPECT_EQ(WithFinalBackslash("D:\\Apps"), "D:\\Apps\\");
  EXPECT_EQ(WithFinalBackslash("D:\\"), "D:\\");
  EXPECT_EQ(WithFinalBackslash(""), "");
}

TEST(SystemServicesText, ShortcutHotkeysAsTheShellStoresThem) {
  struct Case {
    const char* text;
    int32_t code;
  };
  // Modifiers go in the high byte (shift 1, ctrl 2, alt 4) and the key in the low byte: Ctrl+Alt+T
  // is 0x600 | 0x54 = 0x654. F5 is 0x74 and F24 is 0x87, so the function keys run on from 0x70 and
  // F25 has no code. Names ignore case and blanks and may come in any order; a missing key, Win
  // and Tab give -1, and the empty text gives 0.
  const Case cases[] = {
      {"", 0},
      {"Ctrl+Alt+T", (2 | 4) << 8 | 'T'},
      {"shift+f5", 1 << 8 | 0x74},
      {"ALT + CONTROL + 7", (4 | 2) << 8 | '7'},
      {"F24", 0x87},
      {"F25", -1},
      {"F", (0) << 8 | 'F'},
      {"Ctrl+", -1},
      {"Win+T", -1},
      {"Ctrl+Tab", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortcutHotkeyCode(c.text), c.code);
  }
}

TEST(SystemServicesText, ProfileValuesComeBackCutTo127Characters) {
  // The cut counts characters, not bytes: 130 copies of a three-byte UTF-8 character shrink to 127
  // characters (381 bytes), and text of exactly 127 characters is returned unchanged.
  const std::string ascii(200, 'a');
  EXPECT_EQ(CutToProfileBuffer(ascii), std::string(127, 'a'));
  EXPECT_EQ(CutToProfileBuffer(std::string(127, 'b')), std::string(127, 'b'));
  std::string chinese;
  for (int i = 0; i < 130; ++i) chinese += "锁";
  std::string expected;
  for (int i = 0; i < 127; ++i) expected += "锁";
  EXPECT_EQ(CutToProfileBuffer(chinese), expected);
  // A character cut off by the end of the text is not half kept. (Built by appending: g++ 12 warns
  // wrongly about string + literal here at -O2.)
  std::string cutCharacter(126, 'c');
  cutCharacter.append("\xE9\x94");
  EXPECT_EQ(CutToProfileBuffer(cutCharacter), std::string(126, 'c'));
}

TEST(ProfileText, ReadsAsTheProfileFunctionsDo) {
  // The text mixes CRLF endings with one bare LF line, a padded key and value, a quoted value, an
  // empty value, and a second settings header that differs from the first only in case.
  const std::string ini =
      "[Settings]\r\n"
      "First=0\r\n"
      "  PswWait = 45  \r\n"
      "Txt=\"quoted text\"\r\n"
      "Empty=\r\n"
      "[Psws]\r\n"
      "Psw=secret\r\n"
      "USB=E:\n"
      "[settings]\r\n"
      "Late=1\r\n";
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // Section and key names match without regard to case, blanks around key and value are trimmed
  // and surrounding quotes dropped. An empty value reads as an empty string, while a key missing
  // from the named section gives no value at all.
  const Case cases[] = {
      {"Settings", "First", "0"},       {"SETTINGS", "pswwait", "45"}, {"Settings", "Txt", "quoted text"},
      {"Settings", "Empty", ""},        {"Settings", "Psw", std::nullopt}, {"Psws", "Psw", "secret"},
      {"Psws", "USB", "E:"},            {"Missing", "First", std::nullopt},
      // The first section of a name is the one read.
      {"Settings", "Late", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadProfileText(ini, c.section, c.key), c.value);
  }
}

TEST(ProfileText, WritesReplaceAddOrCreateAndKeepTheRest) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  // A write keeps the stored header's spelling but writes the key as given, so pswwait=3 becomes
  // PswWait=45 in its old place. A new key goes after the section's last entry and before any
  // blank line, and a missing section is appended at the end, with CRLF endings throughout.
  const Case cases[] = {
      {"a new file", "", "Settings", "PswWait", "45", "[Settings]\r\nPswWait=45\r\n"},
      {"an existing key keeps its place", "[Settings]\r\nA=1\r\npswwait=3\r\nB=2\r\n", "settings", "PswWait", "45",
       "[Settings]\r\nA=1\r\nPswWait=45\r\nB=2\r\n"},
      {"a new key ends its section, before the blank line", "[Settings]\r\nA=1\r\n\r\n[Psws]\r\nPsw=x\r\n", "Settings",
       "B", "2", "[Settings]\r\nA=1\r\nB=2\r\n\r\n[Psws]\r\nPsw=x\r\n"},
      {"a new section goes to the end", "; note\r\n[Settings]\r\nA=1\r\n", "Psws", "USB", "E:",
       "; note\r\n[Settings]\r\nA=1\r\n[Psws]\r\nUSB=E:\r\n"},
      {"an empty section gets its first key", "[Psws]\r\n[Settings]\r\n", "Psws", "Psw", "1",
       "[Psws]\r\nPsw=1\r\n[Settings]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = WriteProfileText(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after);
    // Reading each written value back checks that the writer's placement agrees with the reader's
    // rules, including the case-blind section match.
    EXPECT_EQ(ReadProfileText(after, c.section, c.key), std::optional<std::string>(c.value));
  }
}

}  // namespace
}  // namespace tarvix
