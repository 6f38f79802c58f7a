#include "models/HttpClient.h"
#include "models/Jobs.h"
#include "platform/Utf8.h"
#include "platform/Win1252.h"

namespace {

// The service answers after its own exchange with the tax authority, which may take a while.
constexpr THttpTimeouts JobTimeouts{15000, 120000};

// Giving up on an issue the service may still complete would leave the sale not knowing
// whether its number was used, so an issue waits as long as the connection lives.
THttpTimeouts TimeoutsFor(const TModule& module) {
    if (module.Name == "nfce" && module.Proc == "CreateNFCe")
        return {JobTimeouts.ConnectMs, 0,
                TJobRequest::CreateNFCeIdleLimit > 0 ? TJobRequest::CreateNFCeIdleLimit
                                                     : TJobRequest::DefaultCreateNFCeIdleLimit};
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
