/*
 * Checks the INI readers and writers: the in-memory one fed with text, and the one bound to a
 * file, which saves each write. Most disk tests write exact bytes, open the file, then compare
 * values, raw bytes or the error message. Covered are encodings, quotes, unreadable input,
 * permissions, links and a writer killed halfway.
 */
#include "platform/IniFiles.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

std::filesystem::path TempFile(const std::string& name) {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("ini-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

std::string ReadBytes(const std::filesystem::path& file) {
    // Binary mode and a raw buffer copy keep line ends and encoded bytes as they are on disk.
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
    // The comment stands before any header, and lines there must not count as a section with an
    // empty name.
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
        // TEF is a new key: it goes after the last key of its section, before the blank line that
        // parts it from the next. The new section further down goes to the end of the file.
        ini.WriteString("general", "TEF", "NÃO INTEGRADO");
        ini.WriteString("General", "Host", "b");
        ini.WriteInteger("New", "Port", 0);
    }
    // In Windows-1252 the letter Ã is the single byte C3, whereas the source text here holds it as
    // two bytes of UTF-8.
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
    // One outer pair of equal quotes is removed, so "a" "b" loses only its first and last mark. A
    // lone opening quote, or a pair of different marks, stays in the value.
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
    // Quotes are stripped from stored values only; a default comes back as it was passed.
    EXPECT_EQ(ini.ReadString("General", "Missing", "\"d\""), "\"d\"");
    // Text given to the in-memory class keeps its quotes, so the stripping belongs to the class
    // that reads files.
    TMemIniFile text;
    text.SetText("[General]\nHost=\"10.0.0.1\"\n");
    EXPECT_EQ(text.ReadString("General", "Host", ""), "\"10.0.0.1\"");
    std::filesystem::remove_all(file.parent_path());
}

namespace {

// A folder of its own for each test, removed at the end.
class IniFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("ini-disk-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run with the same process id may have left this folder behind, and
        // FolderEntries needs it to start empty.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = folder / "Vesta.ini";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void Write(const std::string& bytes) const {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // The message of the error that reading the file raises; empty when it reads.
    std::string ReadError() const {
        // Construction alone must raise the error. Only EInOutError is caught, so any other
        // exception fails the test.
        try {
            TIniFile ini(file);
        } catch (const EInOutError& e) {
            return e.Message();
        }
        return "";
    }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::filesystem::path folder;
    std::filesystem::path file;
};

std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        // Each ASCII character takes two bytes, one of them zero: G is 47 00 in little-endian and
        // 00 47 in big-endian order. The brace form keeps the zero, which would end a C string.
        bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

mode_t ModeOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving a value comparable with 0640.
    return info.st_mode & 07777;
}

} // namespace

TEST_F(IniFileOnDisk, AUtf16FileWithItsByteOrderMarkIsReadAndWrittenBackAsUtf16) {
    for (const bool bigEndian : {false, true}) {
        Write(Utf16("[General]\r\nHost=10.0.0.1\r\nTEF=INTEGRADO\r\n", bigEndian));
        {
            TIniFile ini(file);
            EXPECT_EQ(ini.ReadString("General", "Host", ""), "10.0.0.1") << bigEndian;
            ini.WriteString("General", "Host", "10.0.0.2");
        }
        EXPECT_EQ(ReadBytes(file),
                  Utf16("[General]\r\nHost=10.0.0.2\r\nTEF=INTEGRADO\r\n", bigEndian));
    }
    // Characters beyond Windows-1252 and beyond the basic plane survive the round trip.
    Write(std::string("\xFF\xFE") + "[\0G\0]\0\n\0N\0=\0\xE3\0\x3D\xD8\x00\xDE\n\0"s);
    // The bytes just written hold ã as one unit and the emoji as the surrogate pair D83D DE00,
    // which must be joined into the code point U+1F600.
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("G", "N", ""), "ã😀");
}

TEST_F(IniFileOnDisk, AFileThatCannotBeReadRaisesAMessageNamingIt) {
    // Make prepares the bad file and Why is a piece of the message expected for it. The first
    // UTF-16 row has no s suffix, so its literal ends at the first zero byte, leaving the mark and
    // half a character. The surrogate row needs the suffix to keep its zero.
    const struct {
        const char* Case;
        std::function<void()> Make;
        const char* Why;
    } cases[] = {
        {"FIFO", [this] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "não é um arquivo comum"},
        {"folder", [this] { std::filesystem::create_directory(file); }, "não é um arquivo comum"},
        {"UTF-16 cut in a character", [this] { Write("\xFF\xFE[\0G\0]"); }, "UTF-16"},
        {"UTF-16 lone surrogate", [this] { Write("\xFF\xFE\x00\xD8"s); }, "UTF-16"},
        {"broken UTF-8 after its mark", [this] { Write("\xEF\xBB\xBF[G]\nA=\xC3\n"); }, "UTF-8"},
        {"too big", [this] { Write(std::string(TMemIniFile::MaxFileSize + 1, ';')); }, "KiB"},
    };
    for (const auto& c : cases) {
        // The path may still be a FIFO or a folder from the row before; remove_all clears either,
        // and mkfifo fails if anything is left there.
        std::filesystem::remove_all(file);
        c.Make();
        const std::string message = ReadError();
        EXPECT_NE(message.find(file.string()), std::string::npos) << c.Case << ": " << message;
        EXPECT_NE(message.find(c.Why), std::string::npos) << c.Case << ": " << message;
    }
    // A file its reader may not open (root reads anything, so only checked for others).
    std::filesystem::remove_all(file);
    Write("[General]\r\nHost=a\r\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    if (::geteuid() != 0) {
        EXPECT_NE(ReadError().find("sem permissão"), std::string::npos) << ReadError();
    }
}

TEST_F(IniFileOnDisk, ANulCharacterIsAnErrorNamingItsKeyOrLine) {
    // The s suffix keeps the zero byte inside the string; without it the text would stop there and
    // the test would check nothing.
    Write("[General]\r\nHost=10.0\0.0.1\r\n"s);
    std::string message = ReadError();
    EXPECT_NE(message.find("\"Host\" da seção [General]"), std::string::npos) << message;
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    // A comment has no key to name, so here the message gives the line number instead.
    Write("[General]\r\n; a\0b\r\nHost=x\r\n"s);
    message = ReadError();
    EXPECT_NE(message.find("linha 2"), std::string::npos) << message;

    TMemIniFile text;
    // The write is refused before anything is stored, so the key does not exist afterwards.
    EXPECT_THROW(text.WriteString("General", "Host", "a\0b"s), EInOutError);
    EXPECT_FALSE(text.ValueExists("General", "Host"));
}

TEST_F(IniFileOnDisk, WritingReplacesTheFileWholeAndKeepsItsPermissions) {
    Write("[General]\r\nHost=a\r\n");
    // 0640 differs from the 0600 that a new file gets, so a replacement that lost the old mode
    // would show.
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(0640));
    TIniFile(file).WriteString("General", "Port", "8090");
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(ReadBytes(file), "[General]\r\nHost=a\r\nPort=8090\r\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Vesta.ini"}) << "no temporary file left";

    // A new file is its owner's only: it may hold the back-end password.
    const std::filesystem::path fresh = folder / "Bin" / "New.ini";
    // The Bin folder does not exist yet; writing has to create it.
    TIniFile(fresh).WriteString("Backend", "Password", "0123");
    EXPECT_EQ(ModeOf(fresh), 0600u);

    // A link keeps pointing at the file it names, and that file gets the content.
    const std::filesystem::path link = folder / "Link.ini";
    std::filesystem::create_symlink(file, link);
    // Renaming a new file over the link's own path would replace the link, so the writer has to
    // work on the file it points to.
    TIniFile(link).WriteString("General", "Host", "b");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TIniFile(file).ReadString("General", "Host", ""), "b");
}

// A writer killed at any moment, inside a write too, leaves the file with one whole content.
TEST_F(IniFileOnDisk, AWriterKilledAtAnyMomentLeavesOneWholeContent) {
    // Two long values of one repeated letter each: a cut or mixed result equals neither.
    const std::string a(64 * 1024, 'a');
    const std::string b(64 * 1024, 'b');
    Write("[General]\r\nValue=" + a + "\r\n");
    // The wait before the kill grows from 200 to 8250 microseconds, so the signal lands at
    // different points of the child's work.
    for (int step = 0; step < 24; ++step) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the test framework. Its
            // first write is b, unlike the value the file starts with.
            for (int i = 0;; ++i)
                TIniFile(file).WriteString("General", "Value", i % 2 ? a : b);
        }
        ::usleep(static_cast<useconds_t>(200 + step * 350));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for by now, so no writer is left while the file is read.
        const std::string value = TIniFile(file).ReadString("General", "Value", "");
        EXPECT_TRUE(value == a || value == b) << "step " << step << ": " << value.size();
    }
}
