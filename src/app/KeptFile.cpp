/*
 * Keeps a small text file intact across crashes and between processes. A caller holds the lock
 * object for a whole read-modify-write, reads first, then hands back the full new text. The writer
 * and the reader share one naming prefix for temporary files, which is how a read recognises the
 * replacement that an interrupted write left behind and finishes or discards it.
 */
#include "app/KeptFile.h"

#include "platform/Exceptions.h"
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string TemporaryPrefix(const std::filesystem::path& file) {
    return file.filename().string() + ".novo.";
}

std::optional<std::string> ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

[[noreturn]] void CannotWrite(const std::filesystem::path& file) {
    throw EInOutError("Não foi possível gravar o arquivo " + file.string() + ".");
}

} // namespace

TKeptFileLock::TKeptFileLock(const std::filesystem::path& File) {
    // The lock sits on a separate file because a replacement renames a new file over the data
    // file; a lock on the data file itself would stay with the replaced one.
    const std::string name = File.string() + ".lock";
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw EInOutError("Não foi possível abrir o arquivo de trava " + name + ".");
    // A signal can interrupt the wait for the lock; EINTR means to wait again.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

TKeptFileLock::~TKeptFileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

std::optional<std::string> ReadKeptFile(const std::filesystem::path& File,
                                        bool (*Complete)(const std::string& Text)) {
    // With the lock held nobody else is writing: a temporary file beside the list is what a
    // process that died while replacing it left behind.
    const std::filesystem::path folder = File.parent_path();
    const std::string prefix = TemporaryPrefix(File);
    // Names are collected first, so that nothing is removed or renamed while the folder is still
    // being iterated.
    std::vector<std::filesystem::path> leftovers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            leftovers.push_back(entry.path());
    std::optional<std::filesystem::path> newest;
    std::filesystem::file_time_type newestTime{};
    for (const std::filesystem::path& leftover : leftovers) {
        const std::optional<std::string> text = ReadText(leftover);
        const auto time = std::filesystem::last_write_time(leftover, error);
        // Among several complete leftovers the latest written wins; with equal times the first one
        // met stays.
        if (text && Complete(*text) && (!newest || time > newestTime)) {
            newest = leftover;
            newestTime = time;
        }
    }
    // With no complete leftover, all of them go and the file itself is left as it was.
    for (const std::filesystem::path& leftover : leftovers)
        if (!newest || leftover != *newest)
            std::filesystem::remove(leftover, error);
    if (newest) {
        // A failed takeover raises instead of falling through, since the older text would
        // otherwise be returned as the current one.
        std::filesystem::rename(*newest, File, error);
        if (error)
            CannotWrite(File);
        SyncFolder(folder);
    }
    return ReadText(File);
}

void WriteKeptFile(const std::filesystem::path& File, const std::string& Text) {
    const std::filesystem::path folder = File.parent_path();
    std::error_code error;
    // After this a read returns none, not an empty text.
    if (Text.empty()) {
        std::filesystem::remove(File, error);
        SyncFolder(folder);
        return;
    }
    TWholeFileOptions options;
    options.TemporaryPrefix = TemporaryPrefix(File);
    if (WriteWholeFile(File, Text, options) != 0)
        CannotWrite(File);
}
