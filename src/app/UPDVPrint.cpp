// Printing after the sale: the DANFE NFC-e of the issued document and, for TEF card
// payments, the TEF receipts. Called after an issue and by the reprint button.

#include "app/UPDV.h"

#include "app/UPrincipal.h"
#include "danfe/ModuleDFe.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "report/Report.h"

#include <QFile>

#include <chrono>
#include <filesystem>
#include <thread>

std::function<void(int Milliseconds)> PrintNFCeWait = [](int Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
};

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
    if (receipt.PrepareReport())
        receipt.Print();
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
    const std::string xmlFile = (folder / "nfce.xml").string();
    if (!DownloadXML(DFeBaseAddress(), Key, xmlFile, CurrentIssuer.CorporateCode, AnoMes))
        throw Exception("O XML da NFC-e " + Key + " não pôde ser obtido do serviço em " +
                        DFeBaseAddress() + "; a NFC-e não foi impressa.");
    PrintDANFE(xmlFile, NFCePrinter, Enterprise);

    if (!HasCardPayment(tbPagamentos) || TEFMode != "INTEGRADO")
        return;
    PrintNFCeWait(5000);
    SetDisplay("IMPRIMINDO COMPROVANTE DO TEF - VIA CLIENTE");
    TReportListDataSet cards = CardPayments(tbPagamentos);
    PrintReceipt("CompTEF1", cards);
    SetDisplay("IMPRIMINDO COMPROVANTE DO TEF - VIA ESTABELECIMENTO");
    PrintNFCeWait(3000);
    PrintReceipt("CompTEF2", cards);
}
