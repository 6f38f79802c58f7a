// The issue road killed (SIGKILL) at each of its steps, or cut off by a proxy in front of a
// service, and started afresh: every number the job service authorised ends up in the
// back-end exactly once, and no number is passed over without the operator being told.

#include "FaultProxy.h"
#include "StandinServices.h"

#include "app/PendingWrites.h"
#include "models/DB.h"
#include "models/HttpClient.h"
#include "models/Routes.h"
#include "platform/StrUtils.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the children
// inherit the test's environment.
extern char** environ;

namespace {

using Json = nlohmann::json;
using TFault = TFaultProxy::TFault;

// The markers are given to a proxy's Arm to pick the request that the fault hits. This one is the
// procedure name inside the job, the two below are the start of a request line.
const std::string JobMarker = "CreateNFCe";
const std::string NumberingMarker =
    "PATCH /corvid/v1/marlin/index.php//system/1008/suporte/DFeConfig";
const std::string RecordMarker = "POST /corvid/v1/marlin/index.php//system/1007/loja01/nfce";

// Says how the first child ends once its fault is armed, and who sends what it left behind.
enum class TThen {
    Kill,       // the child is killed once the fault took hold
    LetItEnd,   // the child goes on and ends by itself
    TwoWindows, // killed; then two children send what it left at the same time
};

struct TRow {
    const char* step;
    bool atJobs; // the fault is in front of the job service, else of the back-end
    TFault fault;
    // Points to one of the markers above, which live as long as the program.
    const std::string* marker;
    TThen then;
    // With 0 the child is not given the option and keeps its own time-out.
    int backendTimeoutMs = 0;
};

// One row for each place where the issue road can break. In the time-out row the client gives up
// after 500 ms while the proxy is armed with 2500 ms, so the back-end may already hold a record
// that the child takes for failed; sending it again must not make a second one.
const TRow Rows[] = {
    {"before CreateNFCe goes out", true, TFault::HoldRequest, &JobMarker, TThen::Kill},
    {"after CreateNFCe went out, before its answer", true, TFault::HoldAnswer, &JobMarker,
     TThen::Kill},
    {"connection dropped after CreateNFCe went out", true, TFault::DropAfterRequest, &JobMarker,
     TThen::LetItEnd},
    {"before the numbering update", false, TFault::HoldRequest, &NumberingMarker, TThen::Kill},
    {"after the numbering update, before its answer", false, TFault::HoldAnswer, &NumberingMarker,
     TThen::Kill},
    {"before the record POST", false, TFault::HoldRequest, &RecordMarker, TThen::Kill},
    {"after the record POST went out, before its answer", false, TFault::HoldAnswer, &RecordMarker,
     TThen::Kill},
    {"record POST answered after the client's time-out", false, TFault::DelayAnswer, &RecordMarker,
     TThen::LetItEnd, 500},
    {"two windows sending one pending write", false, TFault::HoldRequest, &RecordMarker,
     TThen::TwoWindows},
};

std::string OtherLoopback() {
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> octet(1, 254);
    return "127." + std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
           std::to_string(octet(random));
}

class IssueCrashTest : public ::testing::Test {
protected:
    // Builds one row's world from nothing: drive, services, a proxy in front of each service, then
    // an ini that leads the children to the proxies. The services come before the proxies, which
    // need their addresses, and the fault is armed last, before any child runs.
    void Start(const TRow& row) {
        drive = std::make_unique<TTestDrive>();
        Json seed = Json::parse(ReadFileText(CORVID_PDV_SEED));
        seed["jobs"].erase("takenNumbers");
        const std::filesystem::path file = drive->Root().parent_path() / "seed.json";
        std::ofstream(file) << seed.dump();
        services = std::make_unique<TStandinServices>(file);
        jobs = std::make_unique<TFaultProxy>("127.0.0.1", 0, "127.0.0.1", services->JobsPort());
        // The proxy's constructor throws when it cannot take the address, and another one is drawn
        // until it can.
        while (!backend) {
            try {
                backendHost = OtherLoopback();
                backend =
                    std::make_unique<TFaultProxy>(backendHost, 8000, services->BackendHost(), 8000);
            } catch (const std::exception&) {
            }
        }
        std::string ini = TTestDrive::IniFor(*services);
        // The line end is part of the text replaced, so that a port such as 4000 cannot also match
        // the start of 40001.
        ini = StringReplaceAll(ini, "Host=" + services->BackendHost() + "\r\n",
                               "Host=" + backendHost + "\r\n");
        ini = StringReplaceAll(ini, "Port=" + std::to_string(services->JobsPort()) + "\r\n",
                               "Port=" + std::to_string(jobs->Port()) + "\r\n");
        drive->WriteIni(ini);
        (row.atJobs ? *jobs : *backend)
            .Arm(row.fault, *row.marker, std::chrono::milliseconds(2500));
    }

    // The proxies go before the services they forward to, and the drive last. Resetting an empty
    // pointer does nothing, so the test can call this after each row and the framework once more
    // at the end.
    void TearDown() override {
        jobs.reset();
        backend.reset();
        services.reset();
        drive.reset();
    }

    // Starts the child and returns at once; the caller must pass the pid to Wait or Kill, or it
    // stays behind as a zombie. With 0 sales the child only sends what an earlier one left
    // pending.
    pid_t Spawn(int sales, int quantity, int backendTimeoutMs = 0) {
        std::vector<std::string> args{ISSUE_CRASH_CHILD,
                                      "--drive",
                                      drive->Root().string(),
                                      "--host",
                                      drive->HostFolder().string(),
                                      "--sales",
                                      std::to_string(sales),
                                      "--quantity",
                                      std::to_string(quantity)};
        if (backendTimeoutMs > 0) {
            args.push_back("--backend-timeout");
            args.push_back(std::to_string(backendTimeoutMs));
        }
        // The pointers lead into the strings of args, so args must not change from here on. The
        // null pointer at the end is how posix_spawn finds the end of the list.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, ISSUE_CRASH_CHILD, nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }

    // Waiting after the signal makes sure the process is really gone before the next one starts on
    // the same files.
    static void Kill(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The exit status is dropped on purpose: a run is judged by what the services hold and what
    // the operator was told.
    static void Wait(pid_t pid) { waitpid(pid, nullptr, 0); }

    // The documents the job service issued, by number.
    std::set<int> Authorised() const {
        // Asks the job service on its own port and not through the proxy, so an armed fault cannot
        // touch the check.
        const THttpReply reply =
            HttpSend("GET", "http://127.0.0.1:" + std::to_string(services->JobsPort()) + "/issued",
                     {}, "", THttpTimeouts{});
        std::set<int> numbers;
        for (const Json& issued : Json::parse(reply.Body))
            numbers.insert(issued["number"].get<int>());
        return numbers;
    }

    // How many records of each number the back-end holds.
    std::map<int, int> Recorded() const {
        // Goes straight to the back-end too, past the proxy, and with a date range wide enough for
        // whatever day the children recorded.
        TDB db("http://" + services->BackendHost() + ":8000/corvid/v1/marlin/index.php",
               TStandinServices::User, TStandinServices::Password, TStandinServices::Realm);
        std::map<int, int> records;
        const Json rows =
            db.GetData(FormatRoute(Routes::NFCe, {std::string("loja01"), std::string("2000-01-01"),
                                                  std::string("2100-12-31")}));
        // Counts and does not just collect, since a number recorded twice is as wrong as one that
        // is missing.
        for (const Json& row : rows)
            ++records[row["number"].get<int>()];
        return records;
    }

    // The numbers sent to the job service.
    std::set<int> Asked() const {
        // A set, because the same number may be sent more than once and counts as one here.
        std::set<int> numbers;
        for (const TLoggedRequest& request : services->Requests("jobs", "POST")) {
            // With false as the last argument a body that is not JSON gives a discarded value
            // instead of an exception, and is_object then skips it.
            const Json job = Json::parse(request.body, nullptr, false);
            // The parameters are JSON text inside the JSON job, hence the second parse: proc
            // "CreateNFCe" with param "{\"number\":5}" adds 5.
            if (job.is_object() && job["module"].value("proc", "") == "CreateNFCe")
                numbers.insert(
                    Json::parse(job["module"].value("param", "{}"))["number"].get<int>());
        }
        return numbers;
    }

    // The boxes the children showed the operator, which they write to this file in the host
    // folder.
    std::string Told() const { return ReadFileText(drive->HostFolder() / "mensagens"); }

    // What is wrong after the runs: an authorised number recorded other than once, a number
    // sent and not authorised that the operator never heard of.
    std::string Faults() const {
        // Returns an empty string when all is well, so one comparison in the test shows every
        // fault at once. With 5 and 6 authorised and only 5 recorded, twice, it reads "number 5
        // recorded 2 times; number 6 recorded 0 times; ".
        std::string faults;
        const std::set<int> authorised = Authorised();
        // Not const, because looking up a number without a record adds it with a count of 0.
        std::map<int, int> recorded = Recorded();
        for (const int number : authorised)
            if (recorded[number] != 1)
                faults += "number " + std::to_string(number) + " recorded " +
                          std::to_string(recorded[number]) + " times; ";
        const std::string told = Told();
        for (const int number : Asked())
            if (!authorised.count(number) && told.find(std::to_string(number)) == std::string::npos)
                faults += "number " + std::to_string(number) + " passed over untold; ";
        // Without this a run that issued nothing would pass, as the first loop would have nothing
        // to check.
        if (authorised.empty())
            faults += "nothing was issued; ";
        return faults;
    }

    // Pointers, because each row of the table builds and drops its own set. The proxies are
    // declared after the services, so they also go first if the fixture is destroyed without
    // TearDown.
    std::unique_ptr<TTestDrive> drive;
    std::unique_ptr<TStandinServices> services;
    std::unique_ptr<TFaultProxy> jobs;
    std::unique_ptr<TFaultProxy> backend;
    std::string backendHost;
};

TEST_F(IssueCrashTest, EveryAuthorisedNumberIsRecordedOnceWhateverFails) {
    for (const TRow& row : Rows) {
        SCOPED_TRACE(row.step);
        Start(row);
        TFaultProxy& proxy = row.atJobs ? *jobs : *backend;
        const pid_t first = Spawn(1, 1, row.backendTimeoutMs);
        // A child that ends by itself is awaited first; the check after it makes sure the fault
        // really struck, or the row would pass without testing anything.
        if (row.then == TThen::LetItEnd) {
            Wait(first);
            EXPECT_TRUE(proxy.WaitTriggered(std::chrono::seconds(60)));
        } else {
            // The result is kept and the child killed before the ASSERT, which leaves the test at
            // once and would otherwise leave the child running.
            const bool triggered = proxy.WaitTriggered(std::chrono::seconds(60));
            Kill(first);
            ASSERT_TRUE(triggered);
        }
        // Only now, with the first child ended, may held traffic move again; released earlier, the
        // child could go on past the step under test.
        proxy.Release();
        if (row.then == TThen::TwoWindows) {
            // Both are started before either is awaited, so they meet on the same pending write.
            // They make no sale of their own.
            const pid_t one = Spawn(0, 1);
            const pid_t other = Spawn(0, 1);
            Wait(one);
            Wait(other);
        }
        // Started afresh, the next sale.
        Wait(Spawn(1, 2));
        // By now the fresh child has sold and sent what was pending, so every authorised number
        // must be in the back-end. The operator's messages are printed if not.
        EXPECT_EQ(Faults(), "") << Told();
        // Called by hand, so that the next row starts with new services and an empty drive.
        TearDown();
    }
}

// Two processes on one pending file, and one killed while it writes.
class PendingFileProcessesTest : public ::testing::Test {
protected:
    // Starts a child that keeps the given number of writes, marked with the tag and numbered from
    // 0. The caller has to wait for the pid.
    pid_t Keep(int count, const std::string& tag) {
        std::vector<std::string> args{ISSUE_CRASH_CHILD,
                                      "--drive",
                                      drive.Root().string(),
                                      "--host",
                                      drive.HostFolder().string(),
                                      "--keep",
                                      std::to_string(count),
                                      "--tag",
                                      tag};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, ISSUE_CRASH_CHILD, nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    // The writes of the tag, in the order the file holds them: their numbers.
    static std::vector<int> Kept(const std::string& tag) {
        std::vector<int> numbers;
        // The dash ends the tag, so "a" does not match a longer tag that starts with it. A route
        // ending in "PreSaleNFCe/a-17" gives 17.
        const std::string prefix = "/system/1008/loja01/PreSaleNFCe/" + tag + "-";
        for (const TPendingWrite& write : PendingWrites())
            if (write.Route.rfind(prefix, 0) == 0)
                numbers.push_back(std::stoi(write.Route.substr(prefix.size())));
        return numbers;
    }
    // The numbers a child must have left, in order: UpTo(3) is 0, 1, 2.
    static std::vector<int> UpTo(int count) {
        std::vector<int> numbers;
        for (int i = 0; i < count; ++i)
            numbers.push_back(i);
        return numbers;
    }

    TTestDrive drive;
};

TEST_F(PendingFileProcessesTest, TwoProcessesKeepingWritesLoseNone) {
    // Both writers run at the same time. How their writes mix is left open; each tag on its own
    // must be complete, in order and without doubles.
    const pid_t one = Keep(200, "a");
    const pid_t other = Keep(200, "b");
    waitpid(one, nullptr, 0);
    waitpid(other, nullptr, 0);
    EXPECT_EQ(Kept("a"), UpTo(200));
    EXPECT_EQ(Kept("b"), UpTo(200));
}

TEST_F(PendingFileProcessesTest, AProcessKilledWhileItWritesLeavesAWholeList) {
    // The count is far beyond the 20 awaited below, so the writer should still be busy when it is
    // killed.
    const pid_t writer = Keep(100000, "a");
    // Killed once it has written a few times, most likely in the middle of a write.
    while (PendingWrites().size() < 20)
        std::this_thread::yield();
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    const std::vector<int> kept = Kept("a");
    // The file had at least 20 writes before the kill, and dying must not lose them.
    EXPECT_GE(kept.size(), 20u);
    // How far the writer got is not known, so the list is compared with its own length: 37 kept
    // writes must be 0 to 36, with no gap and no half entry.
    EXPECT_EQ(kept, UpTo(static_cast<int>(kept.size())));
    // A process after it adds to what the dead one left.
    waitpid(Keep(3, "b"), nullptr, 0);
    // The later process must add its three without touching the older ones, and must not be
    // blocked by what the killed one held.
    EXPECT_EQ(Kept("a"), kept);
    EXPECT_EQ(Kept("b"), UpTo(3));
}

} // namespace
