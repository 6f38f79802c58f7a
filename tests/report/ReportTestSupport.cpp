/*
 * Gives the report tests their shared helpers: a temporary folder, text files, the texts of a
 * prepared page and the contents of a finished PDF. The PDF helpers build a command line for
 * pdftotext or pdfinfo, run it through a pipe and return its output as a string, from which single
 * values can then be picked.
 */
#include "ReportTestSupport.h"

#include "platform/StrUtils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

TTempFolder::TTempFolder() {
    EXPECT_TRUE(dir_.isValid());
}

std::string TTempFolder::Path(const std::string& name) const {
    return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
}

std::string RunCommand(const std::string& command) {
    std::string output;
    // The pipe is closed by pclose on each way out; if it cannot be opened, the result is an empty
    // string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return output;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), n);
    return output;
}

static std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string PdfText(const std::string& fileName) {
    return RunCommand("pdftotext -layout " + Quoted(fileName) + " - 2>/dev/null");
}

std::string PdfInfo(const std::string& fileName, const std::string& options) {
    // Error output is merged in, so a failing pdfinfo explains itself in the text that tests
    // print.
    return RunCommand("pdfinfo " + options + " " + Quoted(fileName) + " 2>&1");
}

std::string PdfInfoValue(const std::string& info, const std::string& key) {
    std::istringstream lines(info);
    std::string line;
    // The key must start the line and be followed by a colon, so "Page" does not match "Pages:".
    // An absent key gives an empty string.
    while (std::getline(lines, line))
        if (line.rfind(key + ":", 0) == 0)
            return Trim(line.substr(key.size() + 1));
    return "";
}

void WriteFile(const std::string& fileName, const std::string& text) {
    std::ofstream out(fileName, std::ios::binary);
    out << text;
}

std::string PageTexts(const TReport& report, int page) {
    std::string joined;
    for (const QString& text : report.PreparedPages().Texts(page)) {
        if (!joined.empty())
            joined += "|";
        joined += text.toStdString();
    }
    return joined;
}
