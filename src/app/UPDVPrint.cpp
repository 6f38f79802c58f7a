// Printing after the sale: the DANFE NFC-e of the issued document and, for TEF card
// payments, the TEF receipts. Called after an issue and by the reprint button.

#include "app/UPDV.h"

#include "app/UPrincipal.h"
#include "danfe/ModuleDFe.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "report/Report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Eats the operator's keys and clicks (and a close from the window manager) while a wait
// between prints runs, so that nothing typed meanwhile acts once it is over.
class TInputSwallower : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        case QEvent::Close:
            return event->spontaneous();
        default:
            return false;
        }
    }
};

// The screen keeps painting (and timers run) during the wait; input is swallowed.
void PrintWaitPainted(int Milliseconds) {
    TInputSwallower swallower;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        return;
    }
    app->installEventFilter(&swallower);
    QEventLoop loop;
    QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    // Input that reached the queue during the wait goes now, while it is still swallowed.
    QCoreApplication::processEvents();
    app->removeEventFilter(&swallower);
}

} // namespace

std::function<void(int Milliseconds)> PrintNFCeWait = PrintWaitPainted;

namespace {

// The card rows of the payments table, in its order: the rows the receipts print.
TReportListDataSet CardPayments(TMemTable& tbPagamentos) {
    const std::vector<std::string> columns = {"id",          "Nome",     "Bandeira", "Valor",
                                              "Autorizacao", "Parcelas", "Rede",     "NumeroNFCE"};
    TReportListDataSet cards(columns);
    for (tbPagamentos.First(); !tbPagamentos.Eof(); tbPagamentos.Next()) {
        if (tbPagamentos.FieldByName("Nome").AsString().rfind("CA", 0) != 0)
            continue;
        std::vector<QVariant> row;
        for (const std::string& column : columns) {
            const TField& field = tbPagamentos.FieldByName(column);
            if (field.DataType() == TFieldType::ftFloat)
                row.emplace_back(field.AsFloat());
            else if (field.DataType() == TFieldType::ftInteger)
                row.emplace_back(static_cast<qlonglong>(field.AsInteger()));
            else
                row.emplace_back(QString::fromStdString(field.AsString()));
        }
        cards.AddRow(std::move(row));
    }
    return cards;
}

bool HasCardPayment(TMemTable& tbPagamentos) {
    for (tbPagamentos.First(); !tbPagamentos.Eof(); tbPagamentos.Next())
        if (tbPagamentos.FieldByName("Nome").AsString().rfind("CA", 0) == 0)
            return true;
    return false;
}

// One TEF receipt copy, on the system's default printer, without the print dialog.
void PrintReceipt(const char* design, TReportDataSet& cards) {
    QFile file(QString(":/reports/") + design + ".json");
    file.open(QIODevice::ReadOnly);
    TReport receipt;
    receipt.LoadFromText(file.readAll().toStdString());
    receipt.SetDataSet("frxDBDataset1", &cards);
    receipt.PrintOptions = {"Default", 1, false, design};
    if (!receipt.PrepareReport())
        return;
    try {
        receipt.Print();
    } catch (const EReportError& error) {
        throw Exception(std::string("Os comprovantes do TEF são impressos na impressora padrão "
                                    "do sistema e não foram impressos: ") +
                        error.what());
    }
}

} // namespace

void TformPDV::PrintNFCe(const std::string& Key) {
    // The year and month of issue are in the key (digits 3 to 6), so a print after midnight
    // at the end of a month still asks for the document's own folder.
    const std::string AnoMes = "20" + Copy(Key, 3, 4);
    if (!NFCeIssued)
        return;
    SetDisplay("IMPRIMINDO NFC-e");
    const std::filesystem::path folder = ExecutableFolder() / "TempData";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return;
    {
        const TArquivoTemporario xmlFile(folder, "nfce-", ".xml");
        if (!DownloadXML(DFeBaseAddress(), Key, xmlFile.Nome(), CurrentIssuer.CorporateCode,
                         AnoMes))
            throw Exception("O XML da NFC-e " + Key + " não pôde ser obtido do serviço em " +
                            DFeBaseAddress() + "; a NFC-e não foi impressa.");
        PrintDANFE(xmlFile.Nome(), NFCePrinter, Enterprise);
    }

    if (!HasCardPayment(tbPagamentos) || !IsTEFIntegrated())
        return;
    PrintNFCeWait(5000);
    SetDisplay("IMPRIMINDO COMPROVANTE DO TEF - VIA CLIENTE");
    TReportListDataSet cards = CardPayments(tbPagamentos);
    PrintReceipt("CompTEF1", cards);
    SetDisplay("IMPRIMINDO COMPROVANTE DO TEF - VIA ESTABELECIMENTO");
    PrintNFCeWait(3000);
    PrintReceipt("CompTEF2", cards);
}
