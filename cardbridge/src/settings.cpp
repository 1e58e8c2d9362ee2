// Reading the service access code from the environment or the config files.
#include "settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "commands.h"
#include "reader.h"

namespace cardbridge {
namespace {

constexpr char kVariable[] = "CARDBRIDGE_SERVICE_ACCESS_CODE";
constexpr std::string_view kKey = "service_access_code";

// Exactly 16 hex digits, blanks and line ends around them allowed.
bool ParseCode(std::string_view text, uint8_t (&code)[kServiceAccessCodeSize]) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.size() != 2 * kServiceAccessCodeSize) return false;
    // Sixteen characters give eight bytes only when all are digits.
    char digits[2 * kServiceAccessCodeSize + 1] = {};
    std::memcpy(digits, text.data(), text.size());
    const bool valid = HexToBytes(digits, code, kServiceAccessCodeSize) == kServiceAccessCodeSize;
    WipeBytes(digits, sizeof digits);
    return valid;
}

void SkipBlanks(std::string_view& text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
}

bool UserConfigPath(char (&path)[PATH_MAX]) {
    const char* base = std::getenv("XDG_CONFIG_HOME");
    int written;
    if (base != nullptr && base[0] != '\0') {
        written = std::snprintf(path, sizeof path, "%s/taluncipher/cardbridge.conf", base);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return false;
        written = std::snprintf(path, sizeof path, "%s/.config/taluncipher/cardbridge.conf", home);
    }
    return written > 0 && static_cast<size_t>(written) < sizeof path;
}

enum class Lookup { NotThere, Found, Malformed };

// The first "service_access_code = <digits>" line of the file decides;
// blanks around the key and the sign are allowed.
Lookup ReadConfigFile(const char* path, uint8_t (&code)[kServiceAccessCodeSize]) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return Lookup::NotThere;
    // Unbuffered, so that no copy of the code outlives this function.
    std::setvbuf(file, nullptr, _IONBF, 0);
    char line[512];
    Lookup result = Lookup::NotThere;
    while (result == Lookup::NotThere && std::fgets(line, sizeof line, file) != nullptr) {
        std::string_view text(line);
        SkipBlanks(text);
        if (!text.starts_with(kKey)) continue;
        text.remove_prefix(kKey.size());
        SkipBlanks(text);
        if (!text.starts_with('=')) continue;
        result = ParseCode(text.substr(1), code) ? Lookup::Found : Lookup::Malformed;
    }
    WipeBytes(line, sizeof line);
    std::fclose(file);
    return result;
}

}  // namespace

bool LoadServiceAccessCode(uint8_t (&code)[kServiceAccessCodeSize], const char* systemPath) {
    const char* value = std::getenv(kVariable);
    if (value != nullptr && value[0] != '\0') return ParseCode(value, code);
    char userPath[PATH_MAX];
    Lookup user = UserConfigPath(userPath) ? ReadConfigFile(userPath, code) : Lookup::NotThere;
    if (user == Lookup::NotThere) user = ReadConfigFile(systemPath, code);
    return user == Lookup::Found;
}

bool HasServiceAccessCode() {
    uint8_t code[kServiceAccessCodeSize];
    const bool found = LoadServiceAccessCode(code);
    WipeBytes(code, sizeof code);
    return found;
}

}  // namespace cardbridge
