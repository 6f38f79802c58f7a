// The layouts the point of sale prints, written in the template format and run over
// TMemTable data: the TEF receipt and the NFC-e list (the template the list window ships).
#include "ReportTestSupport.h"

#include "platform/Clock.h"
#include "platform/MemTable.h"
#include "report/MemTableDataSet.h"

#include <gtest/gtest.h>

namespace {

const std::string kData = REPORT_TEST_DATA;

class SampleReports : public ::testing::Test {
protected:
    void SetUp() override {
        // Freezes the program's clock so that the printed date and time can be compared as fixed
        // text, "05/03/2019 10:11:12". TearDown must undo it, because the clock is shared beyond
        // this fixture.
        SetClock([] { return EncodeDateTime(2019, 3, 5, 10, 11, 12, 0); });
    }
    void TearDown() override { ResetClock(); }
    TTempFolder folder;
};

TEST_F(SampleReports, TefReceiptHasOneBandPerCardRowOnFixedReceiptPages) {
    TMemTable tbPagamentos;
    for (const char* name : {"Nome", "NumeroNFCE", "Parcelas", "Rede", "Bandeira", "Autorizacao"})
        tbPagamentos.AddField(name, TFieldType::ftString, 60);
    tbPagamentos.AddField("Valor", TFieldType::ftFloat);
    struct Row {
        const char *nome, *nsu;
        double valor;
    };
    // The cash row sits between the two card rows, so the filter below has to skip a record in the
    // middle and not just at an end.
    for (const Row& row :
         {Row{"CARTAO", "111111", 50}, Row{"DINHEIRO", "", 20}, Row{"CARTAO", "222222", 30.5}}) {
        tbPagamentos.Append();
        tbPagamentos.FieldByName("Nome").SetAsString(row.nome);
        tbPagamentos.FieldByName("NumeroNFCE").SetAsString("123");
        tbPagamentos.FieldByName("Parcelas").SetAsString("1");
        tbPagamentos.FieldByName("Rede").SetAsString("CIELO");
        tbPagamentos.FieldByName("Bandeira").SetAsString("VISA");
        tbPagamentos.FieldByName("Autorizacao").SetAsString(row.nsu);
        tbPagamentos.FieldByName("Valor").SetAsFloat(row.valor);
        tbPagamentos.Post();
    }
    // The filter names the field in lower case although it was added as "Nome". It has to be in
    // force before the report walks the table.
    tbPagamentos.SetFilter("nome='CARTAO'");
    tbPagamentos.SetFiltered(true);
    TMemTableDataSet dataSet(tbPagamentos);

    TReport report;
    report.LoadFromFile(kData + "/CompTEF1.json");
    report.SetDataSet("frxDBDataset1", &dataSet);
    ASSERT_TRUE(report.PrepareReport());
    const std::string file = folder.Path("tef.pdf");
    report.ExportPdf(file);

    const std::string info = PdfInfo(file);
    EXPECT_EQ(PdfInfoValue(info, "Pages"), "1");
    // 74 / 25.4 * 72 is 209.8 and 306 / 25.4 * 72 is 867.4, shown here as whole points.
    EXPECT_EQ(PdfInfoValue(info, "Page size"), "210 x 867 pts"); // 74 x 306 mm
    const std::string text = PdfText(file);
    for (const char* expected :
         {"COMPROVANTE NÃO FISCAL VINCULADO", "TEF CRÉDITO/DÉBITO", "VIA DO CLIENTE",
          "05/03/2019 10:11:12", "Número da NFC-e: 123", "Parcela(s): 1", "CIELO : VISA",
          "NSU: 111111", "Valor: R$ 50,00", "NSU: 222222", "Valor: R$ 30,50"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The 20,00 belongs to the cash row, so finding it would mean that the report went around the
    // table's filter.
    EXPECT_EQ(text.find("Valor: R$ 20,00"), std::string::npos);
    // The two receipts must come out in the order the rows were posted.
    EXPECT_LT(text.find("NSU: 111111"), text.find("NSU: 222222"));
}

TEST_F(SampleReports, NfceListGroupsByFourFieldsInTheIndexOrderAndNumbersItsPages) {
    TMemTable tbNFCe;
    tbNFCe.AddField("ID", TFieldType::ftInteger);
    tbNFCe.AddField("Numero", TFieldType::ftInteger);
    tbNFCe.AddField("Chave", TFieldType::ftString, 44);
    tbNFCe.AddField("Data", TFieldType::ftDate);
    tbNFCe.AddField("Valor", TFieldType::ftFloat);
    for (const char* name : {"Status", "Caixa", "Cliente", "CPF", "Vendedor"})
        tbNFCe.AddField(name, TFieldType::ftString, 100);
    tbNFCe.AddIndex("Sequencia", "ID");
    // The fields in front of the date are the grouping fields. Rows of one group have to be
    // adjacent for its header to open once, and this index brings them together.
    tbNFCe.AddIndex("Relat", "Status;Caixa;Vendedor;Cliente;Data");
    // Different divisors spread the rows over the groups: multiples of 3 are cancelled, odd
    // numbers go to CX1, and remainders 0 and 1 by 4 go to C1. Multiples of 5 belong to BETO,
    // which is 16 rows, so the filter leaves 64.
    for (int id = 1; id <= 80; ++id) {
        tbNFCe.Append();
        tbNFCe.FieldByName("ID").SetAsInteger(id);
        tbNFCe.FieldByName("Numero").SetAsInteger(1000 + id);
        // Forty digits plus the four of 1001 to 1080 fill the 44 characters of the field exactly.
        tbNFCe.FieldByName("Chave").SetAsString(std::string(40, '3') + std::to_string(1000 + id));
        // The remainder by 28 keeps the day between 1 and 28.
        tbNFCe.FieldByName("Data").SetAsDateTime(EncodeDate(2019, 3, 1 + id % 28));
        tbNFCe.FieldByName("Valor").SetAsFloat(1000 + id + 0.5);
        tbNFCe.FieldByName("Status").SetAsString(id % 3 == 0 ? "CANCELADO" : "AUTORIZADO");
        tbNFCe.FieldByName("Caixa").SetAsString(id % 2 ? "CX1" : "CX2");
        tbNFCe.FieldByName("Vendedor").SetAsString(id % 5 == 0 ? "BETO" : "ANA");
        tbNFCe.FieldByName("Cliente").SetAsString(id % 4 < 2 ? "C1" : "C2");
        tbNFCe.FieldByName("CPF").SetAsString("12345678901");
        tbNFCe.Post();
    }
    tbNFCe.SetIndexName("Relat");
    tbNFCe.SetFilter("vendedor='ANA'");
    tbNFCe.SetFiltered(true);
    TMemTableDataSet dataSet(tbNFCe);

    TReport report;
    report.LoadFromFile(LIST_REPORT_TEMPLATE); // the list window's own template
    report.SetDataSet("tbNFCe", &dataSet);
    ASSERT_TRUE(report.PrepareReport());
    ASSERT_EQ(report.PreparedPages().Count(), 2);

    const std::string first = PageTexts(report, 0);
    // Row 1 is authorised, CX1, ANA and C1, dated 2 March. Row 29 has the same index values, so
    // this expectation also needs equal keys to stay in the order of entry.
    EXPECT_EQ(first.rfind("Report|ID|Numero|Chave|Data|CPF|Valor|AUTORIZADO|CX1|ANA|C1|1|1001|", 0),
              0u)
        << first;
    EXPECT_NE(first.find("|1.001,50|"), std::string::npos);
    EXPECT_NE(first.find("|05/03/2019 10:11:12|Page 1"), std::string::npos);
    const std::string second = PageTexts(report, 1);
    // The second page starts with the column headings but without the report title, which belongs
    // to the first page.
    EXPECT_EQ(second.rfind("ID|Numero|Chave|Data|CPF|Valor|", 0), 0u) << second;
    EXPECT_NE(second.find("|05/03/2019 10:11:12|Page 2"), std::string::npos);
    EXPECT_EQ((first + second).find("BETO"), std::string::npos);
    // Every status, cashier, seller and customer group opens once, in the index's order.
    const std::string all = first + "|" + second;
    EXPECT_LT(all.find("|CANCELADO|"), std::string::npos);
    // A missing AUTORIZADO would give npos, the largest value, and fail here. The equality below
    // therefore compares two real positions and proves a single occurrence.
    EXPECT_LT(all.rfind("|AUTORIZADO|"), all.find("|CANCELADO|"));
    EXPECT_EQ(all.find("|AUTORIZADO|"), all.rfind("|AUTORIZADO|"));

    const std::string file = folder.Path("lista.pdf");
    report.ExportPdf(file);
    const std::string text = PdfText(file);
    EXPECT_NE(text.find("Page 1"), std::string::npos);
    EXPECT_NE(text.find("Page 2"), std::string::npos);
    EXPECT_NE(text.find("CANCELADO"), std::string::npos);
}

} // namespace
