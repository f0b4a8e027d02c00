// INI text as the system's profile-string functions read and write it, for the fake services'
// files in memory: "[section]" lines, "key=value" lines, lines ending in CR LF.
#pragma once

#include <optional>
#include <string>

namespace tarvix {

// The value of `key` in `section`: sections and keys compare without regard to (ASCII) case,
// blanks around names and values are dropped, and a value enclosed in matching double or single
// quotes comes without them. nullopt when the section or the key is missing.
std::optional<std::string> ReadProfileText(const std::string& text, const std::string& section, const std::string& key);

// `text` with `key` of `section` set to `value`: an existing key's line is replaced (its first
// occurrence), a missing key is added after the last entry of its section, a missing section is
// added at the end. Other lines stay byte for byte.
std::string WriteProfileText(const std::string& text, const std::string& section, const std::string& key,
                             const std::string& value);

}  // namespace tarvix
