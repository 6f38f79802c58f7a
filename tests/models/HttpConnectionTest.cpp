/*
 * Drives the database client TDB and the job requests against local servers to pin how both use
 * HTTP connections. TStandins plays both services and counts connections and logged requests,
 * TScriptedSocketServer answers or drops requests in a given order, and TRawServer gives one set
 * reply that can be late or large. A kept connection outlives the request object that opened it,
 * so tests prepare it with a first exchange and then look at the second. Limits and callbacks of
 * TJobRequest are static, so a test that sets them must put them back before it ends.
 */
#include "ServiceFixtures.h"

#include "models/ClassesDFe.h"
#include "models/Controller.h"
#include "models/DB.h"
#include "models/HttpClient.h"
#include "models/Jobs.h"
#include "models/Request.h"
#include "models/Routes.h"

#include <gtest/gtest.h>

using testsupport::TRawServer;
using testsupport::TScriptedSocketServer;
using testsupport::TStandins;
using TAction = TScriptedSocketServer::TAction;

namespace {

const std::string BasePath = "/corvid/v1/marlin/index.php";
const std::string Envelope = R"({"success":true,"code":200,"count":0})";

// Builds a request without sending it; the caller runs Execute. Param is itself JSON text stored
// in a string field, so it is serialized here and escaped again when the whole request is written.
std::unique_ptr<TJobRequest> Job(int port, const std::string& proc) {
    auto job = std::make_unique<TJobRequest>();
    job->Host = "127.0.0.1";
    job->Port = port;
    job->Module->Name = "nfce";
    job->Module->Proc = proc;
    TBasicParam param;
    param.Enterprise = "loja01";
    job->Module->Param = param.ToJsonString();
    return job;
}

TRequest NumberingRequest() {
    TRequest request;
    request.Message = "Atualizando Numeração";
    return request;
}

} // namespace

// --- One connection per service --------------------------------------------------------------

TEST(HttpConnectionTest, BackEndAndJobRequestsKeepOneConnectionPerService) {
    TStandins standins;
    TDB db(standins.BackendBase(), TStandins::User, TStandins::Password, TStandins::Realm);
    // Each round sends one read and one write to the back end and one job, so three rounds log 3 x
    // 3 = 9 requests. The job object is new in each round, so a single "jobs" connection shows
    // that the connection is not tied to the object.
    for (int i = 0; i < 3; ++i) {
        TResultSet rows(db.Get(FormatRoute(Routes::Issuer, {std::string("loja01")})));
        EXPECT_EQ(rows.Count(), 1);
        const TRequest request = NumberingRequest();
        EXPECT_NE(db.Patch("/system/1008/suporte/dfeconfig/7", request), nullptr);
        EXPECT_NO_THROW(Job(standins.JobsPort(), "Status")->Execute());
    }
    EXPECT_EQ(standins.LoggedRequests().size(), 9u);
    EXPECT_EQ(standins.Connections("backend"), 1u);
    EXPECT_EQ(standins.Connections("jobs"), 1u);
}

TEST(HttpConnectionTest, ServicesStartedAgainOnTheirAddressesAreReachedWithoutAFailure) {
    auto standins = std::make_unique<TStandins>();
    // The ports are read before the reset because the second instance must listen on the same
    // ones; otherwise the kept connections would not lead to it.
    const int backendPort = standins->BackendPort();
    const int jobsPort = standins->JobsPort();
    TDB db(standins->BackendBase(), TStandins::User, TStandins::Password, TStandins::Realm);
    std::vector<std::string> errors;
    db.OnError = [&](TDB*, const std::string&, const std::string& message) {
        errors.push_back(message);
    };
    const TRequest request = NumberingRequest();
    // This first exchange opens both connections, so that there is something stale to recover from
    // after the restart.
    ASSERT_NE(db.Patch("/system/1008/suporte/dfeconfig/7", request), nullptr);
    Job(jobsPort, "Status")->Execute();

    // The old instance must go before the new one is built. A plain assignment would construct the
    // new one while the old still listens, and a port in use makes the constructor throw.
    standins.reset();
    standins = std::make_unique<TStandins>(TStandins::DefaultSeed(), backendPort, jobsPort);

    EXPECT_NE(db.Patch("/system/1008/suporte/dfeconfig/7", request), nullptr);
    EXPECT_NO_THROW(Job(jobsPort, "CreateNFCe")->Execute());
    // The streamed front() is evaluated only when the expectation fails, which means the list has
    // an element.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The counts belong to the new instance, so 1 means one fresh connection for each service
    // after the restart.
    EXPECT_EQ(standins->Connections("backend"), 1u);
    EXPECT_EQ(standins->Connections("jobs"), 1u);
}

TEST(HttpConnectionTest, AConnectionTheServerClosedWhileIdleIsOpenedAgainForTheNextWrite) {
    // Both clients go through the same steps; the streamed toBackend tells which one failed.
    for (const bool toBackend : {true, false}) {
        TScriptedSocketServer server({TAction::AnswerAndClose, TAction::Answer}, Envelope);
        TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
        const TRequest request = NumberingRequest();
        // Brings the two ways of reporting to one bool: TDB signals failure with a null result,
        // while a job gives its answer text or throws.
        const auto write = [&] {
            if (toBackend)
                return db.Patch("/system/1008/suporte/dfeconfig/7", request) != nullptr;
            return !Job(server.Port(), "CreateNFCe")->Execute().empty();
        };
        EXPECT_TRUE(write()) << toBackend;
        // Without this wait the second write could go out before the close is done and be lost on
        // the dying connection, which is the case of the next test, where a write must fail.
        server.WaitClosed(1);
        EXPECT_TRUE(write()) << toBackend;
        // Two received means neither write was doubled; two accepted means the second write had to
        // open its own connection.
        EXPECT_EQ(server.Received(), 2) << toBackend;
        EXPECT_EQ(server.Accepted(), 2) << toBackend;
    }
}

// A request that went out on a kept connection which then broke without an answer may have
// been done by the server: a write is not sent again, a read is.
TEST(HttpConnectionTest, AWriteLostOnABrokenConnectionFailsAndIsNotSentAgain) {
    {
        TScriptedSocketServer server({TAction::Answer, TAction::CloseUnanswered}, Envelope);
        const auto job = Job(server.Port(), "CreateNFCe");
        EXPECT_NO_THROW(job->Execute());
        // The same job object is run twice: the first run leaves a kept connection, the second
        // loses its answer on it. A silent repeat would raise the received count to 3.
        EXPECT_THROW(job->Execute(), EHTTPClientError);
        EXPECT_EQ(server.Received(), 2);
    }
    {
        TScriptedSocketServer server({TAction::Answer, TAction::CloseUnanswered}, Envelope);
        TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
        const TRequest request = NumberingRequest();
        EXPECT_NE(db.Post("/system/1007/loja01/nfce", request), nullptr);
        // TDB does not throw for the lost write; the caller sees a null result.
        EXPECT_EQ(db.Post("/system/1007/loja01/nfce", request), nullptr);
        EXPECT_EQ(server.Received(), 2);
    }
}

TEST(HttpConnectionTest, AReadLostOnABrokenConnectionIsSentAgainOnANewOne) {
    // The three actions serve the first read, the lost attempt and its repeat. That gives 3
    // requests received over 2 connections, as the lost attempt still used the first one.
    TScriptedSocketServer server({TAction::Answer, TAction::CloseUnanswered, TAction::Answer},
                                 Envelope);
    TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
    EXPECT_FALSE(db.Get("/system/1000/loja01/viewissuer")->empty());
    EXPECT_FALSE(db.Get("/system/1000/loja01/viewissuer")->empty());
    EXPECT_EQ(server.Received(), 3);
    EXPECT_EQ(server.Accepted(), 2);
}

// Programs the plug-in starts (the TEF clients) must not inherit the connection and keep it
// open after the plug-in closed it.
TEST(HttpConnectionTest, TheKeptConnectionIsNotInheritedByStartedPrograms) {
    TRawServer server;
    server.Reply = {200, Envelope};
    TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
    ASSERT_FALSE(db.Get("/system/1000/loja01/viewissuer")->empty());

    int found = 0;
    // Walks the open descriptors of this very process through the Linux /proc file system. Entries
    // that are not connected sockets make getpeername fail and are passed over.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // The family is tested before the port because sin_port has a meaning only for an IPv4
        // address. The peer port picks the client end: a socket accepted by the server has the
        // client's port as its peer.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != server.Port())
            continue;
        ++found;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    }
    // Without this count the test would also pass if the loop had matched no descriptor and
    // checked nothing.
    EXPECT_EQ(found, 1);
}

// --- Issuing waits for the service ------------------------------------------------------------

TEST(HttpConnectionTest, AnIssueWithoutAByteFromTheServiceForTheIdleLimitIsATransportFailure) {
    TRawServer server;
    // The answer is held for 2500 ms, longer than the idle limit set below, so the limit runs out
    // before the first byte arrives.
    server.Reply = {200, R"({"stat":100})", "application/json", 2500};
    const int saved = TJobRequest::CreateNFCeIdleLimit;
    TJobRequest::CreateNFCeIdleLimit = 1;
    EXPECT_THROW(Job(server.Port(), "CreateNFCe")->Execute(), EHTTPClientError);
    // The limit is static and would shorten the wait of later tests. EXPECT_THROW does not leave
    // the test on failure, so this line is reached either way.
    TJobRequest::CreateNFCeIdleLimit = saved;
}

// --- The stand-ins' own addresses ----------------------------------------------------------

TEST(StandinAddressTest, AnAddressAnotherProgramListensOnIsRefused) {
    TStandins first;
    // Only one port at a time is taken from the first instance, so each line tests the refusal of
    // one service's address.
    EXPECT_THROW(TStandins(TStandins::DefaultSeed(), first.BackendPort(), 0), std::runtime_error);
    EXPECT_THROW(TStandins(TStandins::DefaultSeed(), 0, first.JobsPort()), std::runtime_error);
}

// --- Limits of an answer and of a wait ---------------------------------------------------------

TEST(HttpConnectionTest, AnAnswerAboveSixteenMegabytesIsAFailureOfEitherService) {
    TRawServer server;
    // One byte above the limit; the reply stays the same for the job and for the database read
    // below.
    server.Reply.Body = std::string(MaxHttpBody + 1, ' ');
    try {
        Job(server.Port(), "Status")->Execute();
        FAIL() << "no failure";
    } catch (const EHTTPClientError& e) {
        EXPECT_NE(e.Message().find("resposta maior que 16 MB"), std::string::npos) << e.Message();
    }
    TDB db(server.Url() + BasePath, "u", "p", "r");
    // The same oversized answer shows differently here: TDB gives an empty object where the job
    // threw.
    EXPECT_EQ(db.Get("/system/1000/loja01/viewissuer"), nlohmann::json::object());
    // Blanks after a JSON value are valid, so the envelope can be padded to exactly MaxHttpBody
    // and still be parsed.
    server.Reply.Body = Envelope + std::string(MaxHttpBody - Envelope.size(), ' ');
    EXPECT_EQ((*db.Get("/system/1000/loja01/viewissuer"))["code"], 200); // 16 MB exactly
}

TEST(HttpConnectionTest, AnIssueStopsWaitingWhenItsCallerGivesUp) {
    TRawServer server;
    server.Reply.Body = R"({"stat":100})";
    server.Reply.DelayMs = 3000; // holds the answer while the caller gives up
    std::vector<long> asked;
    // Called while the issue waits; returning false gives up. The list has 1 and 2 entries after
    // the first calls, which return true, and 3 after the third, which returns false.
    TJobRequest::OnIssueWaiting = [&asked](long waited) {
        asked.push_back(waited);
        return asked.size() < 3;
    };
    auto job = Job(server.Port(), "CreateNFCe");
    try {
        job->Execute();
        // ADD_FAILURE lets the test go on, whereas FAIL would return and leave the static callback
        // holding a reference to the local list.
        ADD_FAILURE() << "no failure";
    } catch (const EHTTPClientError& e) {
        EXPECT_NE(e.Message().find("interrompida"), std::string::npos) << e.Message();
    }
    TJobRequest::OnIssueWaiting = nullptr;
    EXPECT_EQ(asked.size(), 3u);
    // Other jobs do not ask.
    TJobRequest::OnIssueWaiting = [&asked](long) {
        // A call from the Status job would add a fourth entry, so the size staying at 3 shows that
        // none was made.
        asked.push_back(-1);
        return false;
    };
    server.Reply.DelayMs = 0;
    EXPECT_NO_THROW(Job(server.Port(), "Status")->Execute());
    TJobRequest::OnIssueWaiting = nullptr;
    EXPECT_EQ(asked.size(), 3u);
}
