#include "app/KeptFile.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

[[noreturn]] void CannotWrite(const std::filesystem::path& file) {
    throw EInOutError("Não foi possível gravar o arquivo " + file.string() + ".");
}

} // namespace

TKeptFileLock::TKeptFileLock(const std::filesystem::path& File) {
    const std::string name = File.string() + ".lock";
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw EInOutError("Não foi possível abrir o arquivo de trava " + name + ".");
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
        if (text && Complete(*text) && (!newest || time > newestTime)) {
            newest = leftover;
            newestTime = time;
        }
    }
    for (const std::filesystem::path& leftover : leftovers)
        if (!newest || leftover != *newest)
            std::filesystem::remove(leftover, error);
    if (newest) {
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
    if (Text.empty()) {
        std::filesystem::remove(File, error);
        SyncFolder(folder);
        return;
    }
    std::string name = (folder / TemporaryPrefix(File)).string() + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        CannotWrite(File);
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, Text) && ::fsync(fd) == 0;
    ::close(fd);
    if (written)
        std::filesystem::rename(name, File, error);
    if (!written || error) {
        std::filesystem::remove(name, error);
        CannotWrite(File);
    }
    SyncFolder(folder);
}
