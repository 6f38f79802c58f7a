#include "IniFiles.h"

#include "Exceptions.h"
#include "FormatSettings.h"
#include "StrUtils.h"
#include "Win1252.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace {

const std::string Utf8Bom = "\xEF\xBB\xBF";

bool IsComment(const std::string& line) {
    return line.empty() || line[0] == ';' || line[0] == '#';
}

} // namespace

TMemIniFile::TMemIniFile(std::filesystem::path fileName, Encoding encoding)
    : fileName_(std::move(fileName)), encoding_(encoding) {
    std::ifstream in(fileName_, std::ios::binary);
    if (!in)
        return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    if (text.rfind(Utf8Bom, 0) == 0) {
        text.erase(0, Utf8Bom.size());
        encoding_ = Encoding::Utf8;
    } else if (encoding_ == Encoding::Windows1252) {
        text = Win1252ToUtf8(text);
    }
    SetText(text);
}

const TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) const {
    // The lines before the first section header are no section of their own.
    for (const auto& s : sections_)
        if (!s.name.empty() && AnsiSameText(s.name, name))
            return &s;
    return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) {
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty() && AnsiSameText(e.key, key))
                return e.value;
    return fallback;
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& key,
                             int fallback) const {
    return StrToIntDef(ReadString(section, key, ""), fallback);
}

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
    sections_.push_back(Section{"", {}});
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string line = Trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections_.push_back(Section{Trim(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const size_t eq = line.find('=');
        if (IsComment(line) || eq == std::string::npos || eq == 0) {
            sections_.back().entries.push_back(Entry{"", raw});
            continue;
        }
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

void TMemIniFile::UpdateFile() const {
    std::error_code ec;
    if (fileName_.has_parent_path())
        std::filesystem::create_directories(fileName_.parent_path(), ec);
    std::ofstream out(fileName_, std::ios::binary | std::ios::trunc);
    const std::string text = encoding_ == Encoding::Utf8 ? GetText() : Utf8ToWin1252(GetText());
    out << text;
    out.close();
    if (!out)
        throw EInOutError("Unable to write to " + fileName_.string());
}

TIniFile::TIniFile(std::filesystem::path fileName, Encoding encoding)
    : TMemIniFile(std::move(fileName), encoding) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    if (!ValueExists(section, key))
        return fallback;
    std::string value = TMemIniFile::ReadString(section, key, fallback);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    TMemIniFile::WriteString(section, key, value);
    UpdateFile();
}

void TIniFile::EraseSection(const std::string& section) {
    TMemIniFile::EraseSection(section);
    UpdateFile();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    TMemIniFile::DeleteKey(section, key);
    UpdateFile();
}
