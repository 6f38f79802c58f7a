#pragma once

#include <filesystem>
#include <string>
#include <vector>

// INI text: sections and keys compared ignoring case, order kept, first of a repeated key
// wins on reading. Files are Windows-1252 unless they start with a UTF-8 byte-order mark or
// the encoding is given as UTF-8.
class TMemIniFile {
public:
    enum class Encoding { Windows1252, Utf8 };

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

    // Writes the content to FileName (EInOutError when it cannot).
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

    std::filesystem::path fileName_;
    Encoding encoding_ = Encoding::Windows1252;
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
