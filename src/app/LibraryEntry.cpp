/*
 * Entry points through which the host opens the plug-in's main window and asks for its menu texts
 * and icons. Opening builds the form inside the host's widget, stores it in the shared
 * MainFormHandle, loads the configuration and then fills and shows the form. Repositioning works
 * later on that same handle, so it does nothing until a window has been opened.
 */
#include "app/LibraryEntry.h"

#include "app/UPrincipal.h"
#include "platform/Clock.h"
#include "platform/Win1252.h"
#include "report/preview/ReportPreview.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"

#include <QWidget>

void CallProc(const char* Caption, void* ParentWnd, int32_t AHostHandle, int32_t, const char*,
              const char* OperatorName, const char*, const char*) {
    // Nothing may reach the host: every failure ends in the message box.
    try {
        // Two levels are needed: the inner handler reports the failure, and the outer one swallows
        // an exception raised by the message box itself.
        try {
            // The report preview is installed only when none is present, so a repeated call keeps
            // the existing one.
            if (!ReportUi())
                InstallReportPreview();
            LoadQtTranslations();
            auto* form = new TFormPrincipal(static_cast<QWidget*>(ParentWnd));
            MainFormHandle = form;
            HostHandle = AHostHandle;
            HostSetLibOpen();
            form->setWindowTitle(QString::fromUtf8(Caption ? Caption : ""));
            GetConfig();
            // A null operator name counts as empty, as does a null caption above.
            UserName = Win1252ToUtf8(OperatorName ? OperatorName : "");
            form->PopulateIssuer();
            form->GetSalers();
            form->SetDates(Date(), Date());
            form->GetNFCe();
            form->show();
            if (const std::string warning = BackendPasswordWarning(); !warning.empty())
                Dialogs().ShowMessage(warning);
        } catch (...) {
            Dialogs().ShowMessage(ExceptionMessage(std::current_exception()));
        }
    } catch (...) {
    }
}

const char* Description() {
    return "Clientes";
}

const char* Category() {
    return "Cadastros";
}

int32_t SelectIcon() {
    return 18;
}

int32_t CategoryIcon() {
    return 0;
}

void NewPosition() {
    try {
        if (!MainFormHandle)
            return;
        MainFormHandle->hide();
        MainFormHandle->showMaximized();
    } catch (...) {
    }
}
