#pragma once

#include <filesystem>
#include <string>
#include <vector>

// INI text: sections and keys compared ignoring case, order kept, first of a repeated key
// wins on reading. Files are Windows-1252 unless they start with a UTF-8 or UTF-16 byte-order
// mark or the encoding is given as UTF-8; they are written back in the encoding they were
// read in, with their byte-order mark. A file that exists and cannot be read (not a regular
// file, no permission, a broken encoding, bigger than MaxFileSize) raises EInOutError naming
// it; a missing file is an empty one. A NUL character in a line raises EInOutError naming
// the key (or the line).
class TMemIniFile {
public:
    enum class Encoding { Windows1252, Utf8, Utf16LE, Utf16BE };
    static constexpr size_t MaxFileSize = 1 << 20;

    TMemIniFile() = default;
    explicit TMemIniFile(std::filesystem::path fileName, Encoding encoding = Encoding::Windows1252);
    virtual ~TMemIniFile() = default;

    const std::filesystem::path& FileName() const { return fileName_; }

    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const;
    int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
    double ReadFloat(const std::string& section, const std::string& key, double fallback) const;

    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteFloat(const std::string& section, const std::string& key, double value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const; // key names
    virtual void EraseSection(const std::string& section);
    virtual void DeleteKey(const std::string& section, const std::string& key);

    // The whole content as INI text, and its replacement by one.
    std::string GetText() const;
    void SetText(const std::string& text);

    // Writes the content to FileName whole: a unique temporary file beside it, synced, renamed
    // over it and the folder synced; the file keeps its permissions (a new one is owner-only).
    // EInOutError when it cannot; the file is then as it was.
    void UpdateFile() const;

protected:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* FindSection(const std::string& name) const;
    Section* FindSection(const std::string& name);
    std::string NulInKey(const std::string& section, const std::string& key) const;
    // Raises for a line holding a NUL: naming its key, or its number when it has none.
    [[noreturn]] void RefuseNul(const std::string& line, int number) const;

    std::filesystem::path fileName_;
    Encoding encoding_ = Encoding::Windows1252;
    bool byteOrderMark_ = false; // the file began with one; it is written back
    std::vector<Section> sections_;
};

// An INI file written through at every change, and a value enclosed in matching single or double
// quotes read without them.
class TIniFile : public TMemIniFile {
public:
    explicit TIniFile(std::filesystem::path fileName, Encoding encoding = Encoding::Windows1252);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const override;

    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& key) override;
};
