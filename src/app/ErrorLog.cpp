#include "app/ErrorLog.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/WholeFile.h"
#include "platform/Win1252.h"
#include "ui/Dialogs.h"

#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The log names customers and documents: its owner's only. Hosts sharing the folder
    // append whole records, one at a time.
    const int fd = ::open(fileName.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EInOutError("Não foi possível abrir o arquivo " + fileName.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw EInOutError("Não foi possível abrir o arquivo " + fileName.string() +
                          ": não é um arquivo comum");
    }
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    // A record takes a moment to write; a writer that holds the log longer than this is
    // not waited for.
    for (int tries = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0 && tries < 200; ++tries)
        ::usleep(10000);
    // Whether the record is the file's first is known only once the file is held.
    const bool exists = ::lseek(fd, 0, SEEK_END) > 0;
    std::string text;
    if (!exists)
        text = std::string(62, '=') + LineBreak + LineBreak;
    else
        text = std::string(LineBreak) + std::string(62, '-') + LineBreak + LineBreak;
    try {
        const TFormatSettings& settings = FormatSettings();
        const std::string now =
            FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, Now());
        text += Line("DATA/HORA............: %s", now);
        text += Line("Tipo de Erro.........: %s", ATypeError);
        text += Line("Descrição............: %s", ADescription);
        text += Line("Objeto com foco......: %s", ANomeObj);
        text += Line("Módulo...............: %s", AModule);
        text += LineBreak;
    } catch (const std::exception&) {
        // An incomplete record is written as it is; logging must not raise a second error.
    }
    // A failed write leaves the record incomplete, without a second error.
    WriteAllBytes(fd, Utf8ToWin1252(text));
    ::close(fd); // releases the lock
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
