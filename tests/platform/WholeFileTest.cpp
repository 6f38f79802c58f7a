// A file written whole holds the new bytes with the wanted permissions, or, when a step fails,
// stays as it was with no unique file left beside it. (A process killed at each step is
// shown by the callers' crash tests, which all go through this write.)

#include "platform/WholeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("whole-file-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = folder / "venda.txt";
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }

    void WriteOld(const std::string& bytes, mode_t mode) {
        std::ofstream(target, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t ModeOf(const fs::path& file) {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return info.st_mode & 07777;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder;
    fs::path target;
};

TEST_F(WholeFile, TheNewBytesReplaceTheFileWithTheWantedMode) {
    const struct {
        const char* what;
        mode_t old; // 0: no file before
        mode_t mode;
        bool keep;
        mode_t expected;
    } cases[] = {
        {"a new file gets the mode", 0, 0640, false, 0640},
        {"a new file where the old mode is kept gets the mode", 0, 0600, true, 0600},
        {"a replaced file gets the mode", 0644, 0600, false, 0600},
        {"a replaced file keeps its mode", 0640, 0600, true, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(target);
        if (c.old != 0)
            WriteOld("antigo", c.old);
        TWholeFileOptions options;
        options.Mode = c.mode;
        options.KeepOldModeAndOwner = c.keep;
        EXPECT_EQ(WriteWholeFile(target, "novo\r\n", options), 0);
        EXPECT_EQ(Read(target), "novo\r\n");
        EXPECT_EQ(ModeOf(target), c.expected);
        EXPECT_EQ(Names(), std::vector<std::string>{"venda.txt"}) << "no unique file is left";
    }
}

TEST_F(WholeFile, AReplacedFileKeepsItsOwnerWhereThisProcessMayGiveIt) {
    WriteOld("antigo", 0600);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), Nobody, Nobody), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    TWholeFileOptions options;
    options.KeepOldModeAndOwner = true;
    ASSERT_EQ(WriteWholeFile(target, "novo", options), 0);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

// Limits the size of the files this process writes while it lives; a write past it fails
// (EFBIG) instead of raising a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*handler_)(int) = nullptr;
};

// Writes in a child process that cannot write in the folder (root is not held back by a
// folder's mode, so a child of root writes as nobody); the child's exit code is the error.
int WriteAsOneWhoCannotWriteTheFolder(const fs::path& folder, const fs::path& target) {
    ::chmod(folder.c_str(), 0555);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(255);
        ::_exit(WriteWholeFile(target, "novo"));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0700);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WholeFile, AFailedStepLeavesTheOldFileAndNoUniqueFile) {
    const std::string old = "antigo\r\n";
    const struct {
        const char* what;
        std::function<int()> write;
        int error;
        bool oldKept; // the old file is there as it was (else there was no file to keep)
    } cases[] = {
        {"a folder that does not exist",
         [this] { return WriteWholeFile(folder / "falta" / "venda.txt", "novo"); }, ENOENT, true},
        {"a folder that cannot be written",
         [this] { return WriteAsOneWhoCannotWriteTheFolder(folder, target); }, EACCES, true},
        {"a write that fails half way",
         [this] {
             const FileSizeLimit limit(4096);
             return WriteWholeFile(target, std::string(100'000, 'n'));
         },
         EFBIG, true},
        {"a target that is a folder",
         [this] {
             fs::remove(target);
             fs::create_directories(target / "dentro");
             return WriteWholeFile(target, "novo");
         },
         EISDIR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target);
        WriteOld(old, 0640);
        EXPECT_EQ(c.write(), c.error);
        EXPECT_EQ(Names(), std::vector<std::string>{"venda.txt"}) << "no unique file is left";
        if (c.oldKept) {
            EXPECT_EQ(Read(target), old);
            EXPECT_EQ(ModeOf(target), 0640u);
        } else {
            EXPECT_TRUE(fs::is_directory(target / "dentro"));
        }
    }
}

// The steps come in order, each with what the disk holds then: a kill at any of them leaves the
// old bytes or the new ones.
TEST_F(WholeFile, AWatcherIsToldEachStepWithTheTargetOldUntilTheRename) {
    WriteOld("antigo", 0600);
    const std::string bytes(10, 'n');
    std::vector<std::string> seen;
    TWholeFileOptions options;
    options.TemporaryPrefix = ".venda.";
    options.BlockSize = 4;
    options.Watch = [&](TWholeFileStep step, const std::string& temporary) {
        const char* names[] = {"Created", "Written", "Synced", "Renamed"};
        const bool beside = fs::path(temporary).parent_path() == folder &&
                            fs::path(temporary).filename().string().rfind(".venda.", 0) == 0;
        seen.push_back(std::string(names[static_cast<int>(step)]) + " " +
                       (beside ? "" : "elsewhere ") +
                       std::to_string(fs::exists(temporary) ? Read(temporary).size() : 0) + " " +
                       Read(target));
    };
    ASSERT_EQ(WriteWholeFile(target, bytes, options), 0);
    const std::vector<std::string> expected = {
        "Created 0 antigo",  "Written 4 antigo", "Written 8 antigo",
        "Written 10 antigo", "Synced 10 antigo", "Renamed 0 " + bytes,
    };
    EXPECT_EQ(seen, expected);
}

} // namespace
