#pragma once

// Files that a restart reads (the pending back-end writes, the issue journal). Every process
// on the folder, on this host or another, takes the file's lock around each read-modify-write;
// the file is replaced whole: a new file under a name of its own, synced, renamed over the old
// one, and the folder synced, so that a crash leaves either the old list or the new one.

#include <filesystem>
#include <optional>
#include <string>

// An exclusive lock (flock) on "<file>.lock", held while the object lives. Raises EInOutError
// when the lock file cannot be opened.
class TKeptFileLock {
public:
    explicit TKeptFileLock(const std::filesystem::path& File);
    ~TKeptFileLock();
    TKeptFileLock(const TKeptFileLock&) = delete;
    TKeptFileLock& operator=(const TKeptFileLock&) = delete;

private:
    int fd_ = -1;
};

// With the lock held: the file's text, none when there is no file. A replacement that a crash
// left complete beside it ("<file>.novo.*", Complete true for its text) is taken over first;
// one left incomplete is removed.
std::optional<std::string> ReadKeptFile(const std::filesystem::path& File,
                                        bool (*Complete)(const std::string& Text));

// With the lock held: replaces the file with the text (readable by its owner only); an empty
// text removes the file. Raises EInOutError, the old file kept, when it cannot be written.
void WriteKeptFile(const std::filesystem::path& File, const std::string& Text);
