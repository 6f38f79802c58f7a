// corvid-standins: the back-end REST API and the DFe job service on loopback, for the tests
// and the demo. See README.md for the options and the seed file.

#include "Backend.h"
#include "Connections.h"
#include "JobService.h"
#include "RequestLog.h"

#include <httplib.h>
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// What the command line can change; an option that is not given keeps the value here. Port 0 lets
// the system pick a free port, which is why main reports the ports it really got.
struct TOptions {
    std::string BackendAddress = "127.0.0.1:0";
    std::string JobsAddress = "127.0.0.1:0";
    std::string SeedFile;
    std::string User = "corvid";
    std::string Password;
    std::string Realm = "corvid";
    std::string LogFile;
    std::string PortsFile;
};

void Usage() {
    std::cerr << "usage: corvid-standins [--backend HOST:PORT] [--jobs HOST:PORT] [--seed FILE]\n"
                 "                       [--user NAME] [--password TEXT | --password-file FILE]\n"
                 "                       [--realm TEXT] [--log FILE] [--ports-file FILE]\n";
}

// Reads the whole file byte for byte. A file that cannot be opened throws, and main turns that
// into a message and exit code 2; an empty file gives an empty string.
std::string ReadFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + fileName);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Takes the arguments in pairs, a name and its value. A name left without a value or an unknown
// name returns false, and main then prints the usage. When an option is repeated the last one
// wins, and so it is between --password and --password-file, which fill the same member.
bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (name == "--backend")
            options.BackendAddress = value;
        else if (name == "--jobs")
            options.JobsAddress = value;
        else if (name == "--seed")
            options.SeedFile = value;
        else if (name == "--user")
            options.User = value;
        else if (name == "--password")
            options.Password = value;
        else if (name == "--password-file") {
            options.Password = ReadFile(value);
            // Editors and echo end a file with a line break that is not part of the password:
            // "abc\r\n" becomes "abc". Spaces and inner line breaks stay.
            while (!options.Password.empty() &&
                   (options.Password.back() == '\n' || options.Password.back() == '\r'))
                options.Password.pop_back();
        } else if (name == "--realm")
            options.Realm = value;
        else if (name == "--log")
            options.LogFile = value;
        else if (name == "--ports-file")
            options.PortsFile = value;
        else
            return false;
    }
    return true;
}

// The headers as the client sent them (the server adds its own connection notes).
std::vector<std::pair<std::string, std::string>> HeaderList(const httplib::Request& request) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.headers)
        if (name != "LOCAL_ADDR" && name != "LOCAL_PORT" && name != "REMOTE_ADDR" &&
            name != "REMOTE_PORT")
            headers.emplace_back(name, value);
    return headers;
}

// Copies a service's answer into the server's response. set_content sets the content type itself,
// so that header is taken out of the list and handed over there; a reply without one goes out as
// JSON.
void Reply(httplib::Response& response, const TStandinReply& reply) {
    response.status = reply.Status;
    std::string contentType = "application/json";
    for (const auto& [name, value] : reply.Headers) {
        if (name == "Content-Type")
            contentType = value;
        else
            response.set_header(name, value);
    }
    response.set_content(reply.Body, contentType.c_str());
}

} // namespace

// Exit codes: 2 for wrong options or a seed file that cannot be read or parsed, 1 for an address
// that cannot be bound, 0 after SIGINT or SIGTERM.
int main(int argc, char** argv) {
    TOptions options;
    nlohmann::ordered_json seed = nlohmann::ordered_json::object();
    try {
        if (!ParseOptions(argc, argv, options)) {
            Usage();
            return 2;
        }
        if (!options.SeedFile.empty())
            seed = nlohmann::ordered_json::parse(ReadFile(options.SeedFile));
    } catch (const std::exception& e) {
        std::cerr << "corvid-standins: " << e.what() << "\n";
        return 2;
    }

    // Signals are taken by sigwait below, not by the server threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A new thread inherits the mask of the one that starts it, so this has to come before any
    // thread is started; a thread with the signals unblocked could be ended by them before sigwait
    // sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The stand-ins live as long as whoever started them (a test, the demo), even when that
    // one crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    TRequestLog log(options.LogFile);
    // A seed without the "backend" or "jobs" member gives that service an empty object, so the
    // program also starts with no seed file.
    TBackend backend(seed.value("backend", nlohmann::ordered_json::object()), options.User,
                     options.Password, options.Realm);
    TJobService jobs(seed.value("jobs", nlohmann::ordered_json::object()));

    httplib::Server backendServer;
    httplib::Server jobsServer;
    const httplib::Server::Handler backendHandler = [&](const httplib::Request& request,
                                                        httplib::Response& response) {
        // Logged before it is handled: by the time the client has its answer, the request's line
        // is already in the file for a test to read.
        log.Append("backend", request.method, request.target, HeaderList(request), request.body,
                   CurrentConnection());
        Reply(response, backend.Handle(request.method, request.target,
                                       request.get_header_value("Authorization"), request.body));
    };
    const httplib::Server::Handler jobsHandler = [&](const httplib::Request& request,
                                                     httplib::Response& response) {
        log.Append("jobs", request.method, request.target, HeaderList(request), request.body,
                   CurrentConnection());
        Reply(response, jobs.Handle(request.method, request.target, request.body));
    };
    for (httplib::Server* server : {&backendServer, &jobsServer}) {
        const httplib::Server::Handler& h = server == &backendServer ? backendHandler : jobsHandler;
        // Every path of these five methods goes to the one handler; telling the targets apart is
        // left to the service's Handle.
        server->Get(".*", h).Post(".*", h).Patch(".*", h).Put(".*", h).Delete(".*", h);
    }

    TConnectionCount backendConnections;
    TConnectionCount jobsConnections;
    ServeKeptAlive(backendServer, backendConnections);
    ServeKeptAlive(jobsServer, jobsConnections);
    const int backendPort = BindAddress(backendServer, options.BackendAddress);
    const int jobsPort = BindAddress(jobsServer, options.JobsAddress);
    // A negative port means that the bind failed. When both fail, only the back-end's address is
    // named.
    if (backendPort < 0 || jobsPort < 0) {
        std::cerr << "corvid-standins: cannot listen on "
                  << (backendPort < 0 ? options.BackendAddress : options.JobsAddress) << "\n";
        return 1;
    }

    // listen_after_bind blocks for as long as the server runs, so each server needs a thread of
    // its own.
    std::thread backendThread([&] { backendServer.listen_after_bind(); });
    std::thread jobsThread([&] { jobsServer.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not begun, so the ports are announced
    // (and a stop request taken) only once both loops run.
    while (!backendServer.is_running() || !jobsServer.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string ports = "{\"backend\":" + std::to_string(backendPort) +
                              ",\"jobs\":" + std::to_string(jobsPort) + "}";
    if (!options.PortsFile.empty()) {
        // Written under another name and then renamed, so whoever waits for the ports file never
        // finds it half written. The temporary stream closes at the end of its statement, before
        // the rename.
        const std::string partial = options.PortsFile + ".tmp";
        std::ofstream(partial) << ports << "\n";
        std::rename(partial.c_str(), options.PortsFile.c_str());
    }
    // The flush of endl matters: output to a pipe is buffered, and the reader would wait for the
    // ports while this process waits for a signal.
    std::cout << ports << std::endl;

    int received = 0;
    // Blocks the main thread until SIGINT or SIGTERM comes, the latter also when the parent ends.
    sigwait(&signals, &received);
    // A connection a client keeps open would hold a server's stop for its whole keep-alive
    // time; the log is written line by line, so nothing is lost by ending here.
    backendServer.stop();
    jobsServer.stop();
    // The two threads are not joined, and destroying a joinable std::thread calls std::terminate.
    // _Exit ends the process without running any destructors.
    std::_Exit(0);
}
