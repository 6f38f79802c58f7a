/*
 * Maps Windows paths with a drive letter onto native folders and takes path texts apart.
 * NativePath cuts off the drive and joins the rest to the folder DriveRoot picks: a root set in
 * the process first, then the environment, then the home folder. The set roots and the executable
 * folder are process-wide state held without a lock, so set them before other threads resolve
 * paths. The text functions at the end use neither that state nor the disk.
 */
#include "Paths.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace {

// Keys are upper-case letters, because both DriveRoot and SetDriveRoot convert the letter before
// they touch the map.
std::map<char, std::filesystem::path>& DriveRoots() {
    static std::map<char, std::filesystem::path> roots;
    return roots;
}

std::filesystem::path& ExecutableFolderOverride() {
    static std::filesystem::path folder;
    return folder;
}

std::string WithSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

} // namespace

std::filesystem::path DriveRoot(char drive) {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    if (auto it = DriveRoots().find(drive); it != DriveRoots().end())
        return it->second;
    // An empty variable counts as unset, so the search goes on to the home folder.
    const std::string variable = std::string("CORVID_DRIVE_") + drive;
    if (const char* value = std::getenv(variable.c_str()); value && *value)
        return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".corvid" / std::string(1, drive);
}

void SetDriveRoot(char drive, const std::filesystem::path& root) {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    if (root.empty())
        DriveRoots().erase(drive);
    else
        DriveRoots()[drive] = root;
}

std::filesystem::path NativePath(const std::string& windowsPath) {
    const bool hasDrive = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                          std::isalpha(static_cast<unsigned char>(windowsPath[0]));
    // Without a drive the root is not consulted: "\Data\a.ini" becomes the absolute native path
    // "/Data/a.ini".
    if (!hasDrive)
        return WithSlashes(windowsPath);
    std::string rest = WithSlashes(windowsPath.substr(2));
    // Joining a path that starts with "/" would discard the drive root, so "C:\Vesta\Bin" must be
    // reduced to "Vesta/Bin" first.
    while (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    return DriveRoot(windowsPath[0]) / rest;
}

std::filesystem::path ExecutableFolder() {
    if (!ExecutableFolderOverride().empty())
        return ExecutableFolderOverride();
    std::error_code ec;
    // With the error code, a failed read does not throw and the current folder is used instead.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

void SetExecutableFolder(const std::filesystem::path& folder) {
    ExecutableFolderOverride() = folder;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        return path;
    return path + (path.find('\\') != std::string::npos ? "\\" : "/");
}

namespace {
size_t LastDelimiter(const std::string& path) {
    // The colon counts as a delimiter, so "C:a.ini" splits into "C:" and "a.ini".
    return path.find_last_of("/\\:");
}
} // namespace

std::string ExtractFilePath(const std::string& path) {
    const size_t at = LastDelimiter(path);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& path) {
    const size_t at = LastDelimiter(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
    const size_t dot = path.find_last_of('.');
    const size_t at = LastDelimiter(path);
    // A dot before the last delimiter belongs to a folder name: "a.b/c" with ".ini" gives
    // "a.b/c.ini".
    if (dot == std::string::npos || (at != std::string::npos && dot < at))
        return path + extension;
    return path.substr(0, dot) + extension;
}
