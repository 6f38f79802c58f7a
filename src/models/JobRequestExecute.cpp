#include "models/HttpClient.h"
#include "models/Jobs.h"
#include "platform/Utf8.h"
#include "platform/Win1252.h"

namespace {

// The service answers after its own exchange with the tax authority, which may take a while.
const THttpTimeouts JobTimeouts{15000, 120000, 0, {}};

// An issue waits while the service keeps sending, up to CreateNFCeIdleLimit seconds without a
// byte and CreateNFCeTotalLimit seconds in all, or until the operator stops waiting. An issue
// given up may still be completed by the service: the caller keeps its number until it knows.
THttpTimeouts TimeoutsFor(const TModule& module) {
    if (module.Name == "nfce" && module.Proc == "CreateNFCe") {
        const long idle = TJobRequest::CreateNFCeIdleLimit > 0
                              ? TJobRequest::CreateNFCeIdleLimit
                              : TJobRequest::DefaultCreateNFCeIdleLimit;
        const long total = TJobRequest::CreateNFCeTotalLimit > 0
                               ? TJobRequest::CreateNFCeTotalLimit
                               : TJobRequest::DefaultCreateNFCeTotalLimit;
        return {JobTimeouts.ConnectMs, total * 1000L, idle, TJobRequest::OnIssueWaiting};
    }
    return JobTimeouts;
}

} // namespace

std::string TJobRequest::Execute() const {
    const std::string url = "http://" + Host + ":" + std::to_string(Port);
    const THttpHeaders headers{{"Content-Type", "application/json"}, {"Content-Encoding", "utf-8"}};
    // The body is pure ASCII (the model writer escapes everything else).
    const THttpReply reply =
        HttpSend("POST", url + "/", headers, ToJsonString(), TimeoutsFor(*Module));
    if (reply.Status < 200 || reply.Status > 299)
        throw EHTTPProtocolError(reply.Status, "O serviço DFe em " + url +
                                                   " respondeu com o status HTTP " +
                                                   std::to_string(reply.Status) + ".");
    return IsValidUtf8(reply.Body) ? reply.Body : Win1252ToUtf8(reply.Body);
}
