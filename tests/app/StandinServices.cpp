#include "StandinServices.h"

#include "app/UPrincipal.h"
#include "platform/Paths.h"

#include <QThread>

#include <sys/prctl.h>

#include <csignal>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef CORVID_STANDINS_PROGRAM
#error "CORVID_STANDINS_PROGRAM must name the stand-in services program"
#endif

// Reads the bytes unchanged. A file that is missing or cannot be opened gives an empty text, the
// same as an empty file.
std::string ReadFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// Gives an address such as 127.17.4.200. The generator is seeded once per program, so test
// programs that run side by side seldom meet on the same address and its fixed port 8000.
std::string RandomLoopback() {
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> octet(1, 254);
    return "127." + std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
           std::to_string(octet(random));
}

} // namespace

TStandinServices::TStandinServices(const std::filesystem::path& seed) : seed_(seed) {
    // The services end with the test program, also when it crashes.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Comes after the modifier is set, since that applies only to a process started later.
    Start();
}

TStandinServices::~TStandinServices() {
    Stop();
}

// Returns once the child has reported its port, and throws if no attempt succeeds. The process
// must not be running: call Stop before a restart.
void TStandinServices::Start() {
    // A restart listens where the services listened before.
    const bool again = jobsPort_ != 0;
    // Port 0 on the first start lets the system choose a free port; a restart asks for the port it
    // had.
    const std::string jobs = "127.0.0.1:" + std::to_string(again ? jobsPort_ : 0);
    const std::string ports = dir_.filePath("ports.json").toStdString();
    // A ports file left by the run before would be read at once and taken for the new child's
    // answer.
    std::filesystem::remove(ports);
    int started = 0;
    // A first start can change its address, so 5 attempts do. A restart has to wait for the same
    // address to come free and gets 50.
    for (int attempt = 0; attempt < (again ? 50 : 5) && started == 0; ++attempt) {
        if (!again)
            backendHost_ = RandomLoopback();
        process_.start(CORVID_STANDINS_PROGRAM,
                       {"--backend", QString::fromStdString(backendHost_ + ":8000"), "--jobs",
                        QString::fromStdString(jobs), "--seed",
                        QString::fromStdString(seed_.string()), "--user", User, "--password",
                        Password, "--realm", Realm, "--log", dir_.filePath("requests.log"),
                        "--ports-file", QString::fromStdString(ports)});
        // 200 waits of 10 ms: about 2 seconds for each attempt.
        for (int wait = 0; wait < 200 && started == 0; ++wait) {
            if (std::filesystem::exists(ports)) {
                // With exceptions off, a half-written file gives a value that is not an object,
                // and the loop just polls again.
                const auto json = nlohmann::json::parse(ReadFileText(ports), nullptr, false);
                if (json.is_object())
                    started = json.value("jobs", 0);
            } else if (process_.state() == QProcess::NotRunning) {
                break; // the address was taken: try another one, or the same one again
            }
            QThread::msleep(10);
        }
        if (started == 0) {
            // QProcess does not start while its process still runs, so the failed child is ended
            // and waited for before the next attempt.
            process_.kill();
            process_.waitForFinished();
        }
    }
    if (started == 0)
        throw std::runtime_error("the stand-in services did not start: " +
                                 process_.readAllStandardError().toStdString());
    // A nonzero port marks later calls as restarts.
    jobsPort_ = started;
}

// Asks the child to end, and kills it if it has not done so within 3 seconds. With no process
// running this does nothing, so the destructor may follow an explicit Stop.
void TStandinServices::Stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

// Reads the log afresh on each call, in the order written. A line that is not a whole JSON object
// is skipped, and a missing key gives an empty string.
std::vector<TLoggedRequest> TStandinServices::Requests() const {
    std::vector<TLoggedRequest> requests;
    std::istringstream lines(ReadFileText(dir_.filePath("requests.log").toStdString()));
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object())
            continue;
        requests.push_back({json.value("service", ""), json.value("method", ""),
                            json.value("path", ""), json.value("body", "")});
    }
    return requests;
}

std::vector<TLoggedRequest> TStandinServices::Requests(const std::string& service,
                                                       const std::string& method) const {
    std::vector<TLoggedRequest> selected;
    for (const TLoggedRequest& request : Requests())
        if (request.service == service && request.method == method)
            selected.push_back(request);
    return selected;
}

// The folders are made before drive C and the host folder are pointed at them. FinalizeConfig then
// drops the settings of an earlier test.
TTestDrive::TTestDrive() {
    std::filesystem::create_directories(IniFile().parent_path());
    std::filesystem::create_directories(HostFolder());
    SetDriveRoot('C', Root());
    SetExecutableFolder(HostFolder());
    FinalizeConfig();
}

// Lets go of the settings and the two paths before dir_ is destroyed and deletes the folder.
TTestDrive::~TTestDrive() {
    FinalizeConfig();
    SetDriveRoot('C', {});
    SetExecutableFolder({});
}

std::filesystem::path TTestDrive::Root() const {
    return dir_.filePath("C").toStdString();
}

std::filesystem::path TTestDrive::IniFile() const {
    return Root() / "Vesta" / "Bin" / "Vesta.ini";
}

std::filesystem::path TTestDrive::HostFolder() const {
    return dir_.filePath("host").toStdString();
}

void TTestDrive::WriteIni(const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the permissions change.
    std::ofstream(IniFile(), std::ios::binary | std::ios::trunc) << text;
    // It holds the back-end password: readable by its owner only, as the plug-in asks.
    std::filesystem::permissions(IniFile(), std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write);
}

std::string TTestDrive::ReadIni() const {
    return ReadFileText(IniFile());
}

// The back-end's port is not written, because it is fixed at 8000.
std::string TTestDrive::IniFor(const TStandinServices& services) {
    return "[General]\r\nHost=" + services.BackendHost() +
           "\r\nHostDFe=127.0.0.1\r\nPort=" + std::to_string(services.JobsPort()) +
           "\r\nStoreDefault=Loja01\r\n[Backend]\r\nUser=" + TStandinServices::User +
           "\r\nPassword=" + TStandinServices::Password + "\r\nRealm=" + TStandinServices::Realm +
           "\r\n";
}
