/*
 * Turns failures into texts for the operator while the technical detail goes to the error log. Job
 * service failures arrive as exceptions and are raised again under a class that names the address.
 * Back-end failures raise nothing, so they are counted in a counter shared by the whole library,
 * and a watcher object compares that counter before and after an action.
 */
#include "app/OperatorMessages.h"

#include "app/ErrorLog.h"
#include "app/UPrincipal.h"
#include "models/HttpClient.h"
#include "ui/Dialogs.h"

#include <QLineEdit>
#include <QWidget>

namespace {

// Failures to reach the back-end since the library was loaded.
int backendUnreachable = 0;

// "http://host:port" of a URL.
std::string Origin(const std::string& url) {
    const size_t authority = url.find("//");
    const size_t path =
        authority == std::string::npos ? url.find('/') : url.find('/', authority + 2);
    return path == std::string::npos ? url : url.substr(0, path);
}

// Logging must not hide the message the operator needs.
void LogQuietly(const std::string& detail, const std::string& detailClass,
                const std::string& module, const std::string& control) {
    try {
        SaveLogError(detail, detailClass, module, control);
    } catch (...) {
    }
}

} // namespace

void RefuseEntry(QWidget& box, const std::string& message, const std::string& detailClass,
                 const std::string& detail) {
    LogQuietly(detail, detailClass, box.window()->windowTitle().toStdString(),
               box.objectName().toStdString());
    Dialogs().ShowError(message);
    box.setFocus();
    // For a widget that is not a line edit the cast gives null, and the box only gets the focus.
    if (auto* edit = qobject_cast<QLineEdit*>(&box))
        edit->selectAll();
}

std::string UnreachableMessage(const std::string& service, const std::string& address,
                               const std::string& whatToCheck, const std::string& consequence) {
    return "Não foi possível conectar ao " + service + " em " + address + ". " +
           (consequence.empty() ? "" : consequence + " ") + "Verifique se o " + service +
           " está em execução e " + whatToCheck + ".";
}

std::string CallJobService(const std::function<std::string()>& request) {
    try {
        return request();
    } catch (const EHTTPClientError& e) {
        // The original class and message are logged here because the exception raised next carries
        // only the operator's text.
        LogQuietly(e.Message(), e.ClassName(), "serviço DFe", "");
        throw EServiceUnreachable(
            UnreachableMessage("serviço DFe", DFeBaseAddress(),
                               "se \"Host DFe\" e \"Porta\" em Configurações estão corretos"));
    }
}

void NoteBackendFailure(const std::string& className) {
    // Transport failures; an answer the back-end gave is a refusal, not an unreachable service.
    if (className == "EHTTPClientError")
        ++backendUnreachable;
}

// Remembers the count at construction, so create it before the first call to be watched. If it
// starts at 3 and two calls fail, the count is 5 and the action is reported as unreachable. The
// counter is not reset, so watchers may overlap.
TBackendCalls::TBackendCalls() : failuresBefore_(backendUnreachable) {}

bool TBackendCalls::Unreachable() const {
    return backendUnreachable != failuresBefore_;
}

void ShowBackendUnreachable(const std::string& consequence) {
    // Without a DB object there is no URL to cut down, so the address is built from the configured
    // host and port 8000.
    const std::string address = DB ? Origin(DB->URLBase) : "http://" + BackendHost + ":8000";
    Dialogs().ShowError(UnreachableMessage(
        "back-end", address, "se o \"Host\" em Configurações está correto", consequence));
}
