#pragma once

#include <filesystem>
#include <string>

// Windows paths as the system names them ("C:\Vesta\Bin\Vesta.ini") become native paths
// under a folder that stands for the drive: CORVID_DRIVE_C (or _D ...) when set, else
// ~/.corvid/C. Relative paths only get their separators turned.
std::filesystem::path NativePath(const std::string& windowsPath);
std::filesystem::path DriveRoot(char drive);
void SetDriveRoot(char drive, const std::filesystem::path& root); // empty path: back to default

// The folder of the running program ("beside the host"); tests may point it elsewhere.
std::filesystem::path ExecutableFolder();
void SetExecutableFolder(const std::filesystem::path& folder); // empty path: the real one

// Windows-style text of a native path: separators as "\" (for the path texts the plug-in compares
// and shows).
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& extension);
