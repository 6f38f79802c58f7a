#include "app/ErrorLog.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"
#include "ui/Dialogs.h"

#include <QWidget>

#include <fstream>

namespace {

const char* const LineBreak = "\r\n";

std::string Line(const std::string& format, const std::string& value) {
    return StringReplaceAll(format, "%s", value) + LineBreak;
}

} // namespace

std::filesystem::path ErrorLogFileName() {
    return ExecutableFolder() / "VestaError.log";
}

void SaveLogError(const std::string& ADescription, const std::string& ATypeError,
                  const std::string& AModule, const std::string& ANomeObj) {
    const std::filesystem::path fileName = ErrorLogFileName();
    const bool exists = std::filesystem::exists(fileName);
    std::ofstream file(fileName, std::ios::binary | std::ios::app);
    if (!file)
        throw EInOutError("Não foi possível abrir o arquivo " + fileName.string());
    try {
        file.exceptions(std::ios::failbit | std::ios::badbit);
        std::string text;
        if (!exists)
            text = std::string(62, '=') + LineBreak + LineBreak;
        else
            text = std::string(LineBreak) + std::string(62, '-') + LineBreak + LineBreak;
        const TFormatSettings& settings = FormatSettings();
        const std::string now =
            FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, Now());
        text += Line("DATA/HORA............: %s", now);
        text += Line("Tipo de Erro.........: %s", ATypeError);
        text += Line("Descrição............: %s", ADescription);
        text += Line("Objeto com foco......: %s", ANomeObj);
        text += Line("Módulo...............: %s", AModule);
        text += LineBreak;
        file << Utf8ToWin1252(text);
    } catch (const std::exception&) {
        // An incomplete record is left as it is; logging must not raise a second error.
    }
}

std::string ExceptionClassName(const std::exception& E) {
    if (const auto* own = dynamic_cast<const Exception*>(&E))
        return own->ClassName();
    return "Exception";
}

void MostraErro(QWidget* Sender, const std::exception& E) {
    const std::string message = E.what();
    if (message.find("deadlock") != std::string::npos)
        return;
    QWidget* window = Sender ? Sender->window() : nullptr;
    const std::string caption = window ? window->windowTitle().toStdString() : "";
    QWidget* focused = window ? window->focusWidget() : nullptr;
    const std::string control = focused ? focused->objectName().toStdString() : "";
    SaveLogError(message, ExceptionClassName(E), caption, control);
    // The error and the advice are parted by an empty line.
    Dialogs().ShowMessage(message + "\n\n" +
                          "Para mais informações fale com o Administrador do Sistema");
}
