/*
 * Replaces a file by filling a temporary one in the same folder and renaming it over the target.
 * WriteWholeFile runs the steps in order and carries the first failure in one errno value, which
 * skips the remaining steps and removes the temporary file. The watcher runs synchronously between
 * steps.
 */
#include "WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Tell(const TWholeFileOptions& Options, TWholeFileStep Step, const std::string& Temporary) {
    if (Options.Watch)
        Options.Watch(Step, Temporary);
}

// The permissions of the new file; its owner too where the old file's are kept.
int GiveModeAndOwner(int Fd, const std::filesystem::path& Target,
                     const TWholeFileOptions& Options) {
    mode_t mode = Options.Mode;
    struct stat old {};
    if (Options.KeepOldModeAndOwner && ::stat(Target.c_str(), &old) == 0) {
        // A writer running as another user may not give the file away.
        if (::fchown(Fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
            return errno;
        // Drops the file type bits and keeps the permission, set-ID and sticky bits. The mode is
        // applied after the owner because a change of owner can clear the set-ID bits.
        mode = old.st_mode & 07777;
    }
    return ::fchmod(Fd, mode) == 0 ? 0 : errno;
}

int WriteBlocks(int Fd, const std::string& Bytes, const std::string& Temporary,
                const TWholeFileOptions& Options) {
    // Ten bytes in blocks of 4 go out as 4, 4 and 2. Empty content still passes through the loop
    // once, writing nothing but telling the watcher.
    const size_t block = Options.BlockSize == 0 ? Bytes.size() : Options.BlockSize;
    size_t done = 0;
    do {
        const size_t size = std::min(block, Bytes.size() - done);
        if (!WriteAllBytes(Fd, Bytes.data() + done, size))
            return errno;
        done += size;
        Tell(Options, TWholeFileStep::Written, Temporary);
    } while (done < Bytes.size());
    return 0;
}

} // namespace

bool WriteAllBytes(int Fd, const char* Bytes, size_t Size) {
    for (size_t done = 0; done < Size;) {
        const ssize_t count = ::write(Fd, Bytes + done, Size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A count of zero sets no errno, and callers return errno as their result, so a stale
            // 0 would look like success.
            if (count == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

int CreateUniqueFile(const std::string& Prefix, const std::string& Suffix, std::string& Name) {
    std::string name = Prefix + "XXXXXX" + Suffix;
    // The six X characters are replaced inside the local copy; the caller's Name changes only on
    // success.
    const int fd = ::mkostemps(name.data(), static_cast<int>(Suffix.size()), O_CLOEXEC);
    if (fd >= 0)
        Name = name;
    return fd;
}

// Failures are not reported: when WriteWholeFile calls this, the rename has already taken place.
void SyncFolder(const std::filesystem::path& Folder) {
    const int fd =
        ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int WriteWholeFile(const std::filesystem::path& Target, const std::string& Bytes,
                   const TWholeFileOptions& Options) {
    const std::filesystem::path folder = Target.parent_path();
    const std::string prefix = Options.TemporaryPrefix.empty() ? Target.filename().string() + "."
                                                               : Options.TemporaryPrefix;
    std::string temporary;
    // Sharing the target's folder keeps both names on one file system, which rename requires.
    const int fd = CreateUniqueFile((folder / prefix).string(), "", temporary);
    if (fd < 0)
        return errno;
    Tell(Options, TWholeFileStep::Created, temporary);
    int error = GiveModeAndOwner(fd, Target, Options);
    if (error == 0)
        error = WriteBlocks(fd, Bytes, temporary, Options);
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // incomplete data.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed on failure too, but an earlier error takes precedence.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        Tell(Options, TWholeFileStep::Synced, temporary);
        if (::rename(temporary.c_str(), Target.c_str()) != 0)
            error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    Tell(Options, TWholeFileStep::Renamed, temporary);
    SyncFolder(folder);
    return 0;
}
