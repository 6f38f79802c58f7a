#pragma once

// Writing a file whole: the bytes go into a new file of a unique name beside the target, which
// is synced and renamed over the target, and the folder is synced. Until the rename the old file
// stays as it was, after it the new one is complete; a crash leaves one or the other.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// Writes all the bytes to the descriptor, going on after an interrupted call. False, errno
// telling why, when a write fails.
bool WriteAllBytes(int Fd, const char* Bytes, size_t Size);
inline bool WriteAllBytes(int Fd, const std::string& Bytes) {
    return WriteAllBytes(Fd, Bytes.data(), Bytes.size());
}

// Creates a new file named Prefix, six random characters and Suffix, readable and writable by
// its owner only, and opens it (close-on-exec). Its descriptor, Name set to its name; -1, errno
// telling why, when it cannot be created.
int CreateUniqueFile(const std::string& Prefix, const std::string& Suffix, std::string& Name);

// Syncs the folder's entries (a rename in it is durable then); an empty path is the current
// folder.
void SyncFolder(const std::filesystem::path& Folder);

// Where a whole write stands, told to a watcher so that a test can stop the process there.
enum class TWholeFileStep {
    Created, // the unique file exists, empty
    Written, // after each block of bytes (once for no bytes)
    Synced,  // all on disk, not renamed yet
    Renamed  // the target holds the new bytes; the folder is not synced yet
};
using TWholeFileWatcher = std::function<void(TWholeFileStep Step, const std::string& Temporary)>;

struct TWholeFileOptions {
    // The unique file's name in the target's folder starts with this; empty: "<target's name>.".
    std::string TemporaryPrefix;
    // The new file's permissions.
    mode_t Mode = 0600;
    // An existing target's permissions and owner pass to the new file instead of Mode (the
    // owner where this process may give it).
    bool KeepOldModeAndOwner = false;
    // The bytes go out in blocks of this many (the watcher told after each); 0: all at once.
    size_t BlockSize = 0;
    TWholeFileWatcher Watch;
};

// Replaces the target with the bytes. 0 when done; else the errno of the step that failed, the
// unique file removed and the target as it was.
int WriteWholeFile(const std::filesystem::path& Target, const std::string& Bytes,
                   const TWholeFileOptions& Options = {});
