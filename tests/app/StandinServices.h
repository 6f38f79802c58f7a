#pragma once

// Test support: the stand-in back-end and job service as a child process on loopback, and a
// temporary drive C: with the host's INI file pointing at them.

#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

struct TLoggedRequest {
    std::string service; // "backend" or "jobs"
    std::string method;
    std::string path;
    std::string body;
};

class TStandinServices {
public:
    static constexpr const char* User = "caixa";
    static constexpr const char* Password = "0123456789abcdef0123456789abcdef";
    static constexpr const char* Realm = "corvid";

    // Starts the program with the seed file; the back-end listens on port 8000 of an address
    // of its own in 127.0.0.0/8 (the plug-in's back-end port is fixed), the job service on
    // port 0 of 127.0.0.1.
    explicit TStandinServices(const std::filesystem::path& seed);
    ~TStandinServices();

    // Stops the services (their request log stays readable) and starts them again at the
    // same addresses, with the seed's data.
    void Stop();
    void Start();

    const std::string& BackendHost() const { return backendHost_; }
    int JobsPort() const { return jobsPort_; }
    std::vector<TLoggedRequest> Requests() const;
    std::vector<TLoggedRequest> Requests(const std::string& service,
                                         const std::string& method) const;

private:
    std::filesystem::path seed_;
    QTemporaryDir dir_;
    QProcess process_;
    std::string backendHost_;
    int jobsPort_ = 0;
};

// A temporary drive C: (and host folder) for one test; INI text written to
// C:\Vesta\Bin\Vesta.ini. The library's TDB is released so the next GetConfig makes it anew.
class TTestDrive {
public:
    TTestDrive();
    ~TTestDrive();

    std::filesystem::path Root() const;
    std::filesystem::path IniFile() const;
    std::filesystem::path HostFolder() const;
    void WriteIni(const std::string& text) const;
    std::string ReadIni() const;
    // An INI for the services: store loja01, TEF "NÃO INTEGRADO".
    static std::string IniFor(const TStandinServices& services);

private:
    std::filesystem::path seed_;
    QTemporaryDir dir_;
};

std::string ReadFileText(const std::filesystem::path& file);
