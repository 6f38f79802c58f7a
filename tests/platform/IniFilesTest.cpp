#include "platform/IniFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::filesystem::path TempFile(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("ini-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(IniFile, ReadsIgnoringCaseWithDefaults) {
    TMemIniFile ini;
    ini.SetText("; comment\n[General]\nHost = 10.0.0.1 \nPort=8080\nport=1\n[Other]\nX=1\n");
    EXPECT_EQ(ini.ReadString("general", "HOST", ""), "10.0.0.1");
    EXPECT_EQ(ini.ReadInteger("General", "Port", 0), 8080); // the first of a repeated key
    EXPECT_EQ(ini.ReadInteger("General", "Missing", 7), 7);
    EXPECT_EQ(ini.ReadString("Nowhere", "Host", "d"), "d");
    EXPECT_TRUE(ini.ReadBool("Other", "X", false));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "Other"}));
    EXPECT_FALSE(ini.SectionExists(""));
}

TEST(IniFile, WritesThroughInWindows1252KeepingOrderAndComments) {
    const auto file = TempFile("Vesta.ini");
    {
        std::ofstream out(file, std::ios::binary);
        out << "; host settings\r\n[General]\r\nHost=a\r\n\r\n[Other]\r\nK=v\r\n";
    }
    {
        TIniFile ini(file);
        ini.WriteString("general", "TEF", "NÃO INTEGRADO");
        ini.WriteString("General", "Host", "b");
        ini.WriteInteger("New", "Port", 0);
    }
    EXPECT_EQ(ReadBytes(file), "; host settings\r\n[General]\r\nHost=b\r\nTEF=N\xC3O INTEGRADO\r\n"
                               "\r\n[Other]\r\nK=v\r\n[New]\r\nPort=0\r\n");
    TIniFile again(file);
    EXPECT_EQ(again.ReadString("General", "TEF", ""), "NÃO INTEGRADO");
    std::filesystem::remove_all(file.parent_path());
}

TEST(IniFile, MissingFileGivesDefaults) {
    TIniFile ini(TempFile("absent.ini"));
    EXPECT_EQ(ini.ReadString("General", "Host", "x"), "x");
}

TEST(IniFile, QuotedValuesReadWithoutTheirQuotesAsWindowsDoes) {
    const auto file = TempFile("Quoted.ini");
    {
        std::ofstream out(file, std::ios::binary);
        out << "[General]\r\nHost=\"10.0.0.1\"\r\nPort='8090'\r\nTEF=\"N\xC3O\r\nNFCePrinter="
               "\"\"\r\n"
               "ClientePadrao=\"a\" \"b\"\r\nStoreDefault='x\"\r\n";
    }
    const struct {
        const char* Key;
        const char* Expected;
    } cases[] = {{"Host", "10.0.0.1"},
                 {"Port", "8090"},
                 {"TEF", "\"NÃO"},
                 {"NFCePrinter", ""},
                 {"ClientePadrao", "a\" \"b"},
                 {"StoreDefault", "'x\""}};
    TIniFile ini(file);
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString("General", c.Key, "-"), c.Expected) << c.Key;
    EXPECT_EQ(ini.ReadInteger("General", "Port", 0), 8090);
    EXPECT_EQ(ini.ReadString("General", "Missing", "\"d\""), "\"d\"");
    TMemIniFile text;
    text.SetText("[General]\nHost=\"10.0.0.1\"\n");
    EXPECT_EQ(text.ReadString("General", "Host", ""), "\"10.0.0.1\"");
    std::filesystem::remove_all(file.parent_path());
}
