/*
 * Loads INI text into an ordered list of sections and entries kept as UTF-8, serves lookups and
 * edits from that list, and writes it back in the encoding it came in. Loading runs from raw bytes
 * through byte-order mark detection and conversion to SetText; saving takes the reverse path from
 * GetText through UpdateFile to WriteFileWhole. TMemIniFile touches the disk again only when
 * UpdateFile is called, while TIniFile calls it after each write, erase or delete. A file that
 * exists but cannot be read raises an exception instead of loading as empty, so a later save
 * cannot replace its content with nothing.
 */
#include "IniFiles.h"

#include "Exceptions.h"
#include "FormatSettings.h"
#include "StrUtils.h"
#include "WholeFile.h"
#include "Win1252.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string Utf8Bom = "\xEF\xBB\xBF";
const std::string Utf16LEBom = "\xFF\xFE";
const std::string Utf16BEBom = "\xFE\xFF";

// Expects a trimmed line. A blank line counts as a comment, so SetText keeps both in the same way.
bool IsComment(const std::string& line) {
    return line.empty() || line[0] == ';' || line[0] == '#';
}

// Takes the errno value as an argument, so it has to be read before another call can change it.
// Errors without a text here fall back to the system's own wording.
std::string Reason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "sem permissão";
    case EISDIR:
        return "é uma pasta";
    case ENOSPC:
        return "disco cheio";
    default:
        return std::strerror(error);
    }
}

// Being noreturn, it serves as a guard: the code after a failed check needs no else branch or
// return.
[[noreturn]] void Unreadable(const std::filesystem::path& file, const std::string& why) {
    throw EInOutError("O arquivo " + file.string() + " não pôde ser lido: " + why + ".");
}

// The message states that the file is unchanged, so call this only where the target has not been
// replaced.
[[noreturn]] void Unwritable(const std::filesystem::path& file, const std::string& why) {
    throw EInOutError("O arquivo " + file.string() + " não pôde ser gravado: " + why +
                      ". Ele ficou como estava.");
}

// Owns one open descriptor and closes it on scope exit, also when Unreadable throws halfway
// through a read. Copying is disabled because two owners would close the same descriptor number
// twice.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now; false when closing reported an error.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The bytes of the file; false when it does not exist. Opening does not wait for a writer
// (a FIFO), and only a regular file is read.
bool ReadFileBytes(const std::filesystem::path& file, std::string& bytes) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    const TFileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return false;
        Unreadable(file, Reason(errno));
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one read even if the path
    // is replaced in between.
    if (::fstat(fd.Get(), &info) != 0)
        Unreadable(file, Reason(errno));
    if (!S_ISREG(info.st_mode))
        Unreadable(file, "não é um arquivo comum");
    // With MaxFileSize at 1 << 20 bytes the text says 1024 KiB.
    const std::string tooBig =
        "tem mais de " + std::to_string(TMemIniFile::MaxFileSize / 1024) + " KiB";
    if (static_cast<uintmax_t>(info.st_size) > TMemIniFile::MaxFileSize)
        Unreadable(file, tooBig);
    bytes.clear();
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        // A signal interrupted the read before data arrived; nothing is lost, so it is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Unreadable(file, Reason(errno));
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(n));
        // Checked again while reading because the file can grow after fstat. The excess held in
        // memory is at most one buffer.
        if (bytes.size() > TMemIniFile::MaxFileSize)
            Unreadable(file, tooBig);
    }
}

// Expects the bytes after the byte-order mark. A cut or malformed file raises an error naming the
// file rather than losing characters silently.
std::string Utf16ToUtf8(const std::filesystem::path& file, const std::string& bytes,
                        bool bigEndian) {
    if (bytes.size() % 2 != 0)
        Unreadable(file, "texto UTF-16 cortado no meio de um caractere");
    const auto unit = [&bytes, bigEndian](size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        // A high surrogate needs a low one after it; i + 3 must be inside the data because the
        // second unit takes bytes i + 2 and i + 3.
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                // step of 2 skips the low half already used.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A joined pair is 0x10000 or more by now, so what is caught here is a surrogate without
        // its partner.
        if (code >= 0xD800 && code < 0xE000)
            Unreadable(file, "texto UTF-16 inválido");
        AppendUtf8(text, code);
    }
    return text;
}

// Reverses Utf16ToUtf8 and adds no byte-order mark; UpdateFile puts that in front.
std::string Utf8ToUtf16(const std::string& text, bool bigEndian) {
    std::string bytes;
    const auto put = [&bytes, bigEndian](uint32_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    for (size_t i = 0; i < text.size();) {
        bool valid = true;
        // Moves i past the character it reads, which is why the loop header has no increment.
        const uint32_t code = NextUtf8CodePoint(text, i, valid);
        if (code >= 0x10000) {
            // Code points above FFFF take two units: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return bytes;
}

// Writes the bytes whole in place of the file, or leaves it as it was.
void WriteFileWhole(const std::filesystem::path& target, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::path file = target;
    // A link stays a link: its file is the one rewritten.
    if (std::filesystem::is_symlink(file, ec)) {
        // If the link cannot be resolved, for example because its target is gone, the path stays
        // as it was given.
        const std::filesystem::path resolved = std::filesystem::canonical(file, ec);
        if (!ec)
            file = resolved;
    }
    // A bare file name has an empty parent path, so the current folder stands in for it.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::filesystem::create_directories(folder, ec);
    struct stat info {};
    // A failing stat is accepted here, since a new file does not exist yet. Folders and devices
    // are refused before anything is written.
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        Unwritable(file, "não é um arquivo comum");
    TWholeFileOptions options;
    // For "app.ini" the temporary name starts with ".app.ini.", which hides it in usual listings
    // and shows which file it belongs to.
    options.TemporaryPrefix = "." + file.filename().string() + ".";
    options.KeepOldModeAndOwner = true;
    const int error = WriteWholeFile(file, bytes, options);
    if (error != 0)
        Unwritable(file, Reason(error));
}

} // namespace

// The encoding argument counts when the file has no byte-order mark; a mark overrides it. A
// missing file leaves the section list empty and the argument in force for the first save.
TMemIniFile::TMemIniFile(std::filesystem::path fileName, Encoding encoding)
    : fileName_(std::move(fileName)), encoding_(encoding) {
    std::string text;
    if (!ReadFileBytes(fileName_, text))
        return;
    if (text.rfind(Utf8Bom, 0) == 0) {
        text.erase(0, Utf8Bom.size());
        if (!IsValidUtf8(text))
            Unreadable(fileName_, "texto UTF-8 inválido");
        encoding_ = Encoding::Utf8;
        byteOrderMark_ = true;
    } else if (text.rfind(Utf16LEBom, 0) == 0 || text.rfind(Utf16BEBom, 0) == 0) {
        const bool bigEndian = text.rfind(Utf16BEBom, 0) == 0;
        text = Utf16ToUtf8(fileName_, text.substr(2), bigEndian);
        encoding_ = bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
        byteOrderMark_ = true;
    } else if (encoding_ == Encoding::Windows1252) {
        text = Win1252ToUtf8(text);
    }
    SetText(text);
}

// The first section with the name wins. Later ones with the same name stay in the list and in
// GetText, but lookups do not reach them.
const TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) const {
    // The lines before the first section header are no section of their own.
    for (const auto& s : sections_)
        if (!s.name.empty() && AnsiSameText(s.name, name))
            return &s;
    return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) {
    // Dropping const is valid because this overload runs on a non-const object.
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

// The fallback stands for a missing key, not for an empty value: "key=" returns an empty string.
// Entries without a key are comments and blanks, so they are skipped.
std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty() && AnsiSameText(e.key, key))
                return e.value;
    return fallback;
}

// Goes through the virtual ReadString, so in a TIniFile a quoted "5" is unquoted first and reads
// as 5.
int TMemIniFile::ReadInteger(const std::string& section, const std::string& key,
                             int fallback) const {
    return StrToIntDef(ReadString(section, key, ""), fallback);
}

// Nonzero numbers are true. A word such as "yes" is no integer and gives the fallback.
bool TMemIniFile::ReadBool(const std::string& section, const std::string& key,
                           bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(const std::string& section, const std::string& key,
                              double fallback) const {
    return StrToFloatDef(ReadString(section, key, ""), fallback);
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    // Checked before the list changes, because SetText would refuse such a line when the file is
    // loaded again.
    if (value.find('\0') != std::string::npos)
        throw EInOutError(NulInKey(section, key));
    Section* s = FindSection(section);
    if (!s) {
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries)
        if (!e.key.empty() && AnsiSameText(e.key, key)) {
            e.value = value;
            return;
        }
    // New keys go after the section's last key, before trailing blank or comment lines.
    auto at = s->entries.end();
    // Example: with entries a, b, blank, comment the position moves back from 4 to 2, so the new
    // key lands right after b. In a section without keys it lands directly below the header.
    while (at != s->entries.begin() && std::prev(at)->key.empty())
        --at;
    s->entries.insert(at, Entry{key, value});
}

void TMemIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, IntToStr(value));
}

void TMemIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TMemIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    WriteString(section, key, FloatToStr(value));
}

bool TMemIniFile::SectionExists(const std::string& section) const {
    return FindSection(section) != nullptr;
}

// A key with an empty value counts as present, which ReadString alone cannot tell from a missing
// one.
bool TMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty() && AnsiSameText(e.key, key))
                return true;
    return false;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const auto& s : sections_)
        if (!s.name.empty())
            names.push_back(s.name);
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty())
                keys.push_back(e.key);
    return keys;
}

// Removes the first match together with its comment lines. A later section of the same name then
// becomes the one lookups find.
void TMemIniFile::EraseSection(const std::string& section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (!it->name.empty() && AnsiSameText(it->name, section)) {
            sections_.erase(it);
            return;
        }
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    if (Section* s = FindSection(section))
        for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
            if (!it->key.empty() && AnsiSameText(it->key, key)) {
                s->entries.erase(it);
                return;
            }
}

// Lines that are not keys (comments, blanks) are kept as entries without a key, so writing a
// file back leaves them where they were.
void TMemIniFile::SetText(const std::string& text) {
    sections_.clear();
    // This unnamed section takes the lines before the first header, so sections_.back() is valid
    // from the first line on.
    sections_.push_back(Section{"", {}});
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        // Accepts both line endings; GetText writes CR LF, so a file with bare LF is saved with CR
        // LF.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        if (raw.find('\0') != std::string::npos)
            RefuseNul(raw, number);
        const std::string line = Trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections_.push_back(Section{Trim(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const size_t eq = line.find('=');
        if (IsComment(line) || eq == std::string::npos || eq == 0) {
            // Stores the untrimmed line, so a comment keeps its indentation when written back.
            sections_.back().entries.push_back(Entry{"", raw});
            continue;
        }
        // Splits at the first "=": "a = b=c" gives key "a" and value "b=c", and is written back as
        // "a=b=c".
        sections_.back().entries.push_back(
            Entry{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
}

std::string TMemIniFile::GetText() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!s.name.empty())
            out += "[" + s.name + "]\r\n";
        for (const auto& e : s.entries)
            out += e.key.empty() ? e.value + "\r\n" : e.key + "=" + e.value + "\r\n";
    }
    return out;
}

std::string TMemIniFile::NulInKey(const std::string& section, const std::string& key) const {
    return "Caractere nulo (NUL) no valor da chave \"" + key + "\" da seção [" + section + "]" +
           (fileName_.empty() ? std::string() : " do arquivo " + fileName_.string()) + ".";
}

// Works only during SetText, since sections_.back() has to be the section being read. The key is
// named when the text before "=" is usable as one; a NUL inside the key itself leads to the line
// number instead.
void TMemIniFile::RefuseNul(const std::string& line, int number) const {
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
    if (!key.empty() && key.find('\0') == std::string::npos && !IsComment(key) &&
        key.front() != '[')
        throw EInOutError(NulInKey(sections_.back().name, key));
    throw EInOutError("Caractere nulo (NUL) na linha " + std::to_string(number) +
                      (fileName_.empty() ? std::string() : " do arquivo " + fileName_.string()) +
                      ".");
}

void TMemIniFile::UpdateFile() const {
    if (fileName_.empty())
        throw EInOutError("Nenhum arquivo INI foi indicado para a gravação.");
    const std::string text = GetText();
    std::string bytes;
    switch (encoding_) {
    case Encoding::Windows1252:
        bytes = Utf8ToWin1252(text);
        break;
    case Encoding::Utf8:
        // UTF-8 gets a mark only if the file had one, whereas UTF-16 gets it regardless, because
        // loading recognises UTF-16 by its mark.
        bytes = (byteOrderMark_ ? Utf8Bom : std::string()) + text;
        break;
    case Encoding::Utf16LE:
        bytes = Utf16LEBom + Utf8ToUtf16(text, false);
        break;
    case Encoding::Utf16BE:
        bytes = Utf16BEBom + Utf8ToUtf16(text, true);
        break;
    }
    WriteFileWhole(fileName_, bytes);
}

TIniFile::TIniFile(std::filesystem::path fileName, Encoding encoding)
    : TMemIniFile(std::move(fileName), encoding) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    // Returns early so that quotes belonging to the caller's fallback are not stripped.
    if (!ValueExists(section, key))
        return fallback;
    std::string value = TMemIniFile::ReadString(section, key, fallback);
    // The length check keeps a lone quote from counting as both ends. One outer pair is removed; a
    // value whose ends differ is returned unchanged.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The value changes in memory first. If saving fails, the exception reaches the caller and the new
// value remains in memory.
void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    TMemIniFile::WriteString(section, key, value);
    UpdateFile();
}

// Saves even when no such section was found.
void TIniFile::EraseSection(const std::string& section) {
    TMemIniFile::EraseSection(section);
    UpdateFile();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    TMemIniFile::DeleteKey(section, key);
    UpdateFile();
}
