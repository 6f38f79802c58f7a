#include "app/OperatorMessages.h"

#include "app/ErrorLog.h"
#include "app/UPrincipal.h"
#include "models/HttpClient.h"
#include "ui/Dialogs.h"

#include <QLineEdit>
#include <QWidget>

namespace {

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
    if (auto* edit = qobject_cast<QLineEdit*>(&box))
        edit->selectAll();
}

std::string UnreachableMessage(const std::string& service, const std::string& address,
                               const std::string& whatToCheck) {
    return "Não foi possível conectar ao " + service + " em " + address + ". Verifique se o " +
           service + " está em execução e " + whatToCheck + ".";
}

std::string CallJobService(const std::function<std::string()>& request) {
    try {
        return request();
    } catch (const EHTTPClientError& e) {
        LogQuietly(e.Message(), e.ClassName(), "serviço DFe", "");
        throw EServiceUnreachable(
            UnreachableMessage("serviço DFe", DFeBaseAddress(),
                               "se \"Host DFe\" e \"Porta\" em Configurações estão corretos"));
    }
}
