// Reading the start-up settings and the INI rules under them.
#include "app/startup_settings.h"
#include "platform/ini_profile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tkv {
namespace {

// Each test gets a fresh temporary directory and a tkv.ini path inside it. The file itself exists
// only after write() is called, so a test can first read with no file at all. TearDown removes the
// directory with anything written into it.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/tkv-ini-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = (dir_ / "tkv.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Binary mode writes the text byte for byte, including the \r\n line ends that some cases rely
    // on.
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    std::filesystem::path dir_;
    std::string path_;
};

// Accepted forms are signed decimal and 0x/0X hex. Hex is taken as a 32-bit pattern, so
// "0xFFFFFFFF" reads as -1. Empty text, trailing junk, a bare "0x", a bad hex digit, inner spaces,
// a "$" prefix and anything too wide for 32 bits all give nothing.
TEST(ProfileInteger, DecimalOrHexElseNothing) {
    const std::vector<std::pair<const char*, std::optional<int32_t>>> cases = {
        {"8080", 8080},
        {"-1", -1},
        {"+7", 7},
        {"0x1F90", 8080},
        {"0XfF", 255},
        {"0xFFFFFFFF", -1},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"0x", std::nullopt},
        {"0x1G", std::nullopt},
        {"99999999999", std::nullopt},
        {"1 2", std::nullopt},
        {"0x123456789", std::nullopt},
        {"$10", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseProfileInteger(text), value) << text;
}

// Section names match regardless of case, so [setings] answers "SETINGS" while [SETINGS2] does
// not. Keys and values are trimmed, so "  PORT = 0x50 " reads as 80. Surrounding quotes come off
// dirroot's value.
TEST_F(IniFile, NamesIgnoreCaseAndOtherSectionsDoNotLeakIn) {
    write(
        "; comment\n[Other]\nPort=1\n\n[setings]\r\n  PORT = 0x50 \r\ndirroot=\"/srv/my site\"\r\n"
        "empty=\n[SETINGS2]\nSpeed=4\n");
    const IniProfile ini(path_);
    EXPECT_EQ(ini.readInteger("SETINGS", "Port", 81), 80);
    EXPECT_EQ(ini.readString("SETINGS", "dirRoot", "x"), "/srv/my site");
    EXPECT_EQ(ini.readString("SETINGS", "empty", "x"), ""); // present but empty: empty text
    EXPECT_EQ(ini.readInteger("SETINGS", "empty", 5), 5);   // ... and the default as a number
    EXPECT_EQ(ini.readInteger("SETINGS", "Speed", 9), 9);
    // Reading from a file that does not exist returns the given default.
    EXPECT_EQ(IniProfile(path_ + ".missing").readString("SETINGS", "Port", "d"), "d");
}

TEST_F(IniFile, StartupSettingsWithDefaultsAndRanges) {
    // With no file, every field keeps its default-constructed value.
    EXPECT_EQ(readStartupSettings(path_), StartupSettings{}); // no file at all

    write("[SETINGS]\nwebRoot=www.example.org/\ndirRoot=/srv/site\nPort=8080\nSpeed=3\n"
          "LocalServer=1\n");
    const StartupSettings read = readStartupSettings(path_);
    EXPECT_EQ(read.webRoot, "www.example.org/"); // unchanged, no scheme added
    EXPECT_EQ(read.dirRoot, "/srv/site");
    EXPECT_EQ(read.port, 8080);
    EXPECT_EQ(read.speed, 3);
    EXPECT_TRUE(read.localServer);

    // Each unusable value falls back on its own. 11 and -1 are outside the accepted speeds and
    // "fast" is not a number, so speed becomes 0. "yes" is not a number, so LocalServer is false.
    // "http" for Port gives 81.
    for (const char* speed : {"11", "-1", "fast"}) {
        write(std::string("[SETINGS]\nSpeed=") + speed + "\nLocalServer=yes\nPort=http\n");
        const StartupSettings s = readStartupSettings(path_);
        EXPECT_EQ(s.speed, 0) << speed;
        EXPECT_FALSE(s.localServer);
        EXPECT_EQ(s.port, 81);
    }
    // Any non-zero number counts as true, including a negative one.
    write("[SETINGS]\nLocalServer=-3\n");
    EXPECT_TRUE(readStartupSettings(path_).localServer);
}

TEST(StartupSettingsPath, NextToTheExecutable) {
    // On Linux /proc/self/exe links to the running test binary, so the settings file is expected
    // in that binary's directory.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(settingsPathOfExecutable(), (exe.parent_path() / "tkv.ini").string());
}

} // namespace
} // namespace tkv
