#include "models/HttpClient.h"
#include "models/Jobs.h"
#include "platform/Utf8.h"
#include "platform/Win1252.h"

namespace {

// The service answers after its own exchange with the tax authority, which may take a while.
constexpr THttpTimeouts JobTimeouts{15000, 120000};

} // namespace

std::string TJobRequest::Execute() const {
    const std::string url = "http://" + Host + ":" + std::to_string(Port);
    const THttpHeaders headers{{"Content-Type", "application/json"}, {"Content-Encoding", "utf-8"}};
    // The body is pure ASCII (the model writer escapes everything else).
    const THttpReply reply = HttpSend("POST", url + "/", headers, ToJsonString(), JobTimeouts);
    if (reply.Status < 200 || reply.Status > 299)
        throw EHTTPProtocolError(reply.Status, "O serviço DFe em " + url +
                                                   " respondeu com o status HTTP " +
                                                   std::to_string(reply.Status) + ".");
    return IsValidUtf8(reply.Body) ? reply.Body : Win1252ToUtf8(reply.Body);
}
