// The service access code setting: the environment, the user's file, the
// system's file, in that order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

namespace cardbridge {
namespace {

namespace fs = std::filesystem;

// The ASCII codes of the digits 1 to 8, so the setting's text "3132333435363738" must be decoded
// as hex pairs to match. kSystemCode differs in each byte, so a result shows which source supplied
// it.
const std::vector<uint8_t> kCode = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
const std::vector<uint8_t> kSystemCode = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Runs each test with its own environment and config folder.
class SettingsTest : public ::testing::Test {
  protected:
    // Saves the three variables before changing them, so TearDown can put back exactly what the
    // process had.
    void SetUp() override {
        for (const char* name : {"CARDBRIDGE_SERVICE_ACCESS_CODE", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer getenv
            // returned. An unset variable is kept as nullopt, apart from one set to an empty
            // string.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // The process id and test name keep tests running in parallel processes out of each
        // other's folder.
        dir_ = fs::temp_directory_path() /
               ("cardbridge_settings_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        unsetenv("CARDBRIDGE_SERVICE_ACCESS_CODE");
        // Neither "xdg" nor "home" is created here, so a test starts with no settings file until
        // it writes one.
        setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
        setenv("HOME", (dir_ / "home").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                // A variable that was unset must be removed again: restoring it as "" would not be
                // the same state.
                unsetenv(name.c_str());
            }
        }
        fs::remove_all(dir_);
    }

    // `base` stands for the config folder itself: the value of XDG_CONFIG_HOME, or ".config" under
    // HOME. The stream is a temporary, so the file is closed, and its content written, before the
    // next Load. A second call replaces the earlier content.
    void WriteConfig(const fs::path& base, const std::string& content) {
        fs::create_directories(base / "taluncipher");
        std::ofstream(base / "taluncipher" / "cardbridge.conf") << content;
    }
    void WriteSystemConfig(const std::string& content) { std::ofstream(SystemPath()) << content; }
    fs::path SystemPath() const { return dir_ / "system.conf"; }

    // The lookup with this test's file in place of the system's.
    std::optional<std::vector<uint8_t>> Load() const {
        // The buffer is read only after the lookup reports success; a failure becomes nullopt
        // whatever the buffer then holds.
        uint8_t code[kServiceAccessCodeSize] = {};
        if (!LoadServiceAccessCode(code, SystemPath().c_str())) return std::nullopt;
        return std::vector<uint8_t>(code, code + kServiceAccessCodeSize);
    }

    fs::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
using cardbridge_settings = SettingsTest;

TEST_F(cardbridge_settings, MissingEverywhere) {
    EXPECT_EQ(Load(), std::nullopt);
}

TEST_F(cardbridge_settings, FromTheEnvironment) {
    setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "3132333435363738", 1);
    EXPECT_EQ(Load(), kCode);
    // White space around the value is dropped, here a leading blank and a final newline.
    setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", " 3132333435363738\n", 1);
    EXPECT_EQ(Load(), kCode);
    // Lower-case hex digits count as well: "a1" gives 0xA1.
    setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "a1b2c3d4e5f60718", 1);
    EXPECT_EQ(Load(), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}));
}

TEST_F(cardbridge_settings, MalformedEnvironmentWinsOverTheFile) {
    // The file holds a valid code, so a nullopt below shows that the lookup stopped at the bad
    // variable instead of moving on.
    WriteConfig(dir_ / "xdg", "service_access_code=3132333435363738\n");
    // In turn: 15 digits, 17 digits, a blank inside 16 characters, a letter that is no hex digit,
    // and a 0x prefix.
    for (const char* bad : {"313233343536373", "31323334353637383", "31323334 5363738",
                            "313233343536373G", "0x3132333435363738"}) {
        setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", bad, 1);
        EXPECT_EQ(Load(), std::nullopt) << bad;
    }
    setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "", 1);  // empty counts as unset
    EXPECT_EQ(Load(), kCode);
}

TEST_F(cardbridge_settings, FromTheConfigFile) {
    // The first key merely begins with the right name and must not match. The second matches
    // despite its blanks, and the zeros after it must not replace its value.
    WriteConfig(dir_ / "xdg",
                "# token settings\n"
                "service_access_codes=0000000000000000\n"
                "  service_access_code = 3132333435363738\n"
                "service_access_code=0000000000000000\n");
    EXPECT_EQ(Load(), kCode);
    // A carriage return before the newline is not part of the value.
    WriteConfig(dir_ / "xdg", "service_access_code=3132333435363738\r\n");
    EXPECT_EQ(Load(), kCode);
    // The first line has 14 digits, one byte short of a code.
    WriteConfig(dir_ / "xdg",
                "service_access_code=31323334353637\nservice_access_code=3132333435363738\n");
    EXPECT_EQ(Load(), std::nullopt);  // the first line decides
    WriteConfig(dir_ / "xdg", "service_access_code=\n");
    EXPECT_EQ(Load(), std::nullopt);
}

TEST_F(cardbridge_settings, ConfigUnderHomeWithoutXdg) {
    unsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, the user's file is looked for in ".config" under HOME.
    WriteConfig(dir_ / "home" / ".config", "service_access_code=3132333435363738\n");
    EXPECT_EQ(Load(), kCode);
    // An XDG folder without the file hides the one under HOME.
    setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    EXPECT_EQ(Load(), std::nullopt);
}

TEST_F(cardbridge_settings, SystemFileComesLast) {
    WriteSystemConfig("# factory value\nservice_access_code=1122334455667788\n");
    EXPECT_EQ(Load(), kSystemCode);
    // A user's file without the line passes on to the system's file.
    WriteConfig(dir_ / "xdg", "# nothing here\n");
    EXPECT_EQ(Load(), kSystemCode);
    WriteConfig(dir_ / "xdg", "service_access_code=3132333435363738\n");
    EXPECT_EQ(Load(), kCode);
    // A malformed user's value is not covered up by the system's.
    WriteConfig(dir_ / "xdg", "service_access_code=31323334\n");
    EXPECT_EQ(Load(), std::nullopt);
    // Only the system's file is left now, so the next check sets the environment against it alone.
    fs::remove_all(dir_ / "xdg");
    setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "3132333435363738", 1);
    EXPECT_EQ(Load(), kCode);
    // Without HOME and XDG_CONFIG_HOME there is no user's file to look at.
    unsetenv("CARDBRIDGE_SERVICE_ACCESS_CODE");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(Load(), kSystemCode);
    // A malformed system value gives no code, like a malformed user's value.
    WriteSystemConfig("service_access_code=nonsense\n");
    EXPECT_EQ(Load(), std::nullopt);
}

}  // namespace
}  // namespace cardbridge
