// A small program the services tests start:
//   installer_test_child [...] <milliseconds> <exit code> [<marker file>]
// It writes its own full path (UTF-8) and its command line to the marker file when one is
// named, runs for the given time and ends with the given exit code. The values are read from
// the end of the command line, so that a copy started with extra words in front (a shorter
// program path taken from an unquoted command line) still reads them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string text(static_cast<std::size_t>(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const int first = argc >= 4 ? argc - 3 : 1;
  const unsigned long milliseconds = std::strtoul(argv[first], nullptr, 10);
  const int exitCode = std::atoi(argv[first + 1]);
  if (argc >= 4) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (std::FILE* marker = std::fopen(argv[argc - 1], "wb")) {
      const std::string text = Utf8(self) + "\n" + Utf8(GetCommandLineW()) + "\n";
      std::fwrite(text.data(), 1, text.size(), marker);
      std::fclose(marker);
    }
  }
  Sleep(static_cast<DWORD>(milliseconds));
  return exitCode;
}
