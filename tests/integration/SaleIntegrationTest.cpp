// One sale from the list window's PDV button to the issued NFC-e: items typed into the boxes,
// the customer identified, a cash and a keyed card payment, the issue; then what the
// back-end and the job service received, read from the stand-in's request log.

#include "PDVFixture.h"

#include "app/UClientes.h"

#include <QComboBox>
#include <QTest>

namespace {

using Json = nlohmann::json;

class SaleIntegrationTest : public PDVFixture {
protected:
    // A box of a dialog that the driver fills: its text typed over, then Enter.
    static void TypeInto(QWidget* box, const QString& text) {
        if (auto* edit = qobject_cast<QLineEdit*>(box))
            edit->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    // An item typed into the boxes as they get the focus.
    static void TypeItem(const QString& code, const QString& quantity) {
        Type("eCodigo", code);
        Press("eCodigo", Qt::Key_Return);
        Type("eQuantidade", quantity);
        Press("eQuantidade", Qt::Key_Return);
        Press("ePreco", Qt::Key_Return);
        Press("eTotalItem", Qt::Key_Return);
    }

    // The sale the operator makes on the screen; failures inside end the driver.
    void DriveSale(TformPDV& form) {
        ASSERT_TRUE(ShowActive(form));
        EXPECT_EQ(Shown(form.eDisplay), "CAIXA LIVRE");
        EXPECT_EQ(Shown(form.eTEF), "TEF NÃO INTEGRADO");
        TypeItem("1", "2"); // 2 x 18,90
        TypeItem("2", "1"); // 1 x 7,50
        EXPECT_EQ(Shown(form.eTotalCupom), "45,30");

        dialogs.QueueModal([](QDialog& window) {
            auto& customers = dynamic_cast<TFormClientes&>(window);
            TypeInto(customers.eCPFCNPJ, "123.456.789-09");
            CloseModal(window, TModalResult::mrOk);
        });
        Press("eCodigo", Qt::Key_F6);
        EXPECT_EQ(Shown(form.lCliente), "CLIENTE: João da Silva");

        dialogs.QueueNo(); // "Deseja identificar o vendedor?"
        Press("eCodigo", Qt::Key_F3);
        EXPECT_EQ(Shown(form.eValor), "45,30");

        Press("ePagamento", Qt::Key_Down); // DINHEIRO
        Press("ePagamento", Qt::Key_Return);
        Type("eValor", "20,00");
        Press("eValor", Qt::Key_Return);
        EXPECT_EQ(Shown(form.eValor), "25,30");

        dialogs.QueueModal([](QDialog& window) {
            auto& pos = dynamic_cast<TFormPOS&>(window);
            TypeInto(pos.eAutorizacao, "001234");
            TypeInto(pos.eParcelas, "3");
            pos.eRede->setCurrentIndex(0);
            QTest::keyClick(pos.eRede, Qt::Key_Return);
        });
        dialogs.QueueInput("joao@example.com"); // the e-mail question after the issue
        Press("ePagamento", Qt::Key_Down);
        Press("ePagamento", Qt::Key_Down); // CARTÃO DE CRÉDITO
        Press("ePagamento", Qt::Key_Return);
        Press("eBandeira", Qt::Key_Down); // the first brand
        Press("eBandeira", Qt::Key_Return);
        Press("eValor", Qt::Key_Return); // what remains, proposed

        EXPECT_EQ(Shown(form.eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
        EXPECT_EQ(form.btPrint->text().toStdString(), "Imprimir");
        Click(form.btClose);
        EXPECT_EQ(Shown(form.eDisplay), "CAIXA LIVRE");
        dialogs.QueueYes(); // "Deseja sair do PDV?"
        Press("eCodigo", Qt::Key_F12);
    }
};

TEST_F(SaleIntegrationTest, OneSaleThroughTheWindows) {
    StartServices();
    TFormPrincipal list;
    list.PopulateIssuer();
    list.GetSalers();
    list.SetDates(EncodeDate(2019, 3, 1), EncodeDate(2019, 3, 31));
    list.GetNFCe();
    const int listedBefore = list.tbNFCe.RecordCount();
    ASSERT_FALSE(list.btPDV->isHidden());

    dialogs.QueueModal([this](QDialog& window) { DriveSale(dynamic_cast<TformPDV&>(window)); });
    list.btPDV->click();

    EXPECT_EQ(dialogs.Messages(),
              (std::vector<std::string>{"E-mail enviado para joao@example.com"}));
    // The list was reloaded with the new document.
    EXPECT_EQ(list.tbNFCe.RecordCount(), listedBefore + 1);
    bool listed = false;
    for (list.tbNFCe.First(); !list.tbNFCe.Eof(); list.tbNFCe.Next())
        listed = listed || list.tbNFCe.FieldByName("Numero").AsInteger() == 104;
    EXPECT_TRUE(listed);

    // The job service: 103 was taken, 104 issued with the sale's items, customer, payments.
    const auto issues = JobParams("CreateNFCe");
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0]["number"], 103);
    const Json& param = issues[1];
    EXPECT_EQ(param["number"], 104);
    EXPECT_EQ(param["issuer"]["iD"], 1);
    EXPECT_EQ(param["customer"]["corporateCode"], "12345678909");
    EXPECT_EQ(param["customer"]["name"], "João da Silva");
    ASSERT_EQ(param["products"].size(), 2u);
    EXPECT_EQ(param["products"][0]["ammount"], 2);
    EXPECT_EQ(param["products"][1]["id"], 2);
    EXPECT_EQ(param["payment"], (Json::array({{{"payment", "fpDinheiro"},
                                               {"value", 20},
                                               {"int", "tiNaoInformado"},
                                               {"cNPJ", ""},
                                               {"band", "bcVisa"},
                                               {"aut", ""}},
                                              {{"payment", "fpCartaoCredito"},
                                               {"value", 25.3},
                                               {"int", "tiPagNaoIntegrado"},
                                               {"cNPJ", "01027058000191"},
                                               {"band", "bcVisa"},
                                               {"aut", "1234"}}})));
    const auto mails = JobParams("SendMail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["address"], "joao@example.com");

    // The back-end: the numbering and the document record.
    const auto numbering = BackendWrites("PATCH", "/system/1008/suporte/DFeConfig/7");
    ASSERT_EQ(numbering.size(), 1u);
    EXPECT_EQ(Element(numbering[0]), (Json{{"cNPJ", "11222333000181"}, {"nFCe", 104}}));
    const auto records = BackendWrites("POST", "/system/1007/loja01/nfce");
    ASSERT_EQ(records.size(), 1u);
    const Json record = Element(records[0]);
    EXPECT_EQ(record["number"], 104);
    EXPECT_EQ(record["client"], 1);
    EXPECT_EQ(record["saler"], 1);
    EXPECT_DOUBLE_EQ(record["value"].get<double>(), 45.3);
    EXPECT_EQ(record["issuer"], 1);
    EXPECT_EQ(record["status"], 1);
    EXPECT_EQ(record["key"].get<std::string>().size(), 44u);
    EXPECT_TRUE(BackendWrites("PATCH", "/PreSaleNFCe/").empty());
}

TEST_F(SaleIntegrationTest, NoIssuerSelectedKeepsTheScreenClosed) {
    Json seed = Seed();
    seed["backend"]["loja01"]["viewissuer"] = Json::array();
    StartServices(seed);
    TFormPrincipal list;
    list.PopulateIssuer(); // only the fallback issuer, not selected
    list.btPDV->click();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.AllShown().back().kind, TScriptedDialogs::Kind::Error);
    EXPECT_TRUE(JobParams("CreateNFCe").empty());
}

TEST_F(SaleIntegrationTest, CustomerButtonOfTheListFiltersByTheDocument) {
    StartServices();
    TFormPrincipal list;
    ASSERT_FALSE(list.btCliente->isHidden());
    dialogs.QueueModal([](QDialog& window) {
        auto& customers = dynamic_cast<TFormClientes&>(window);
        TypeInto(customers.eCPFCNPJ, "12345678909");
        CloseModal(window, TModalResult::mrOk);
    });
    list.btCliente->click();
    EXPECT_EQ(list.lCliente->text().toStdString(), "12345678909");
    EXPECT_NE(list.tbNFCe.Filter().find("cpf='12345678909'"), std::string::npos);
}

} // namespace
