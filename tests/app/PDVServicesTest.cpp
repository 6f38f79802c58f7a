#include "PDVFixture.h"

#include "app/ErrorLog.h"
#include "app/UClientes.h"
#include "app/UPrevendas.h"
#include "app/UVendedores.h"

namespace {

using Json = nlohmann::json;

class PDVServicesTest : public PDVFixture {
protected:
    // The pre-sale picker closes with OK on its first pre-sale.
    void QueuePreSalePick() {
        dialogs.QueueModal([](QDialog& window) {
            // The cast to a reference throws std::bad_cast when another dialog opened, so a wrong
            // window can't pass for the picker.
            auto& picker = dynamic_cast<TFormPrevenda&>(window);
            ASSERT_GT(picker.tbPrevenda.RecordCount(), 0);
            picker.tbPrevenda.First();
            CloseModal(window, TModalResult::mrOk);
        });
    }
    // The seed is taken by value, so the row is added to a copy and the caller's JSON stays as it
    // was.
    static Json WithItem(Json seed, int preSale, int product) {
        // The "id" of an item row is the number of the pre-sale it belongs to, not an identifier
        // of the row, so several rows can share it.
        seed["backend"]["loja01"]["viewpresaleitens"].push_back({{"id", preSale},
                                                                 {"productId", product},
                                                                 {"description", "?"},
                                                                 {"unity", "UN"},
                                                                 {"amount", "1"},
                                                                 {"price", 1.0},
                                                                 {"total", 1.0}});
        return seed;
    }
};

TEST_F(PDVServicesTest, PreSaleBringsItsItemsSellerAndCustomer) {
    // The row for product 99 must be left out of the sale: the total stays 2 x 18,90 + 7,50 =
    // 45,30, where counting its 1,00 would give 46,30.
    StartServices(WithItem(Seed(), 12, 99)); // one item whose product does not exist
    auto form = OpenScreen();
    QueuePreSalePick();
    form->FormKeyDown(Key::F2);

    EXPECT_EQ(PreSaleIds, (std::vector<std::string>{"12"}));
    ASSERT_EQ(Products.size(), 2u);
    EXPECT_EQ(Products[0].Id, 1);
    EXPECT_EQ(Products[0].Ammount, 2);
    EXPECT_EQ(Products[1].Id, 2);
    EXPECT_EQ(Shown(form->eTotalCupom), "45,30");
    EXPECT_EQ(form->eCupom->toPlainText().split('\n').size(), 3); // header and two lines
    EXPECT_FALSE(SaleIdle);

    EXPECT_EQ(SellerId, 2);
    EXPECT_EQ(Shown(form->lVendedor), "VENDEDOR: 2 - Maria Souza");
    EXPECT_EQ(CustomerId, 1);
    EXPECT_EQ(CustomerEMail, "joao@example.com");
    EXPECT_EQ(Shown(form->lCliente), "CLIENTE: João da Silva");
    EXPECT_EQ(SaleCustomer->CorporateCode, "12345678909");
    EXPECT_EQ(SaleCustomer->Name, "João da Silva");
    EXPECT_EQ(SaleCustomer->Phone, "11987654321");
    // The zip code is held as a number, so the leading zero of an eight-digit CEP is lost and
    // seven digits remain.
    EXPECT_EQ(SaleCustomer->ZipCode, 1001000);
    EXPECT_EQ(SaleCustomer->CodeCity, 3550308);
    EXPECT_EQ(SaleCustomer->City, "São Paulo");
    EXPECT_EQ(SaleCustomer->State, "SP");
}

TEST_F(PDVServicesTest, ItemsRemovedInThePickerStayOut) {
    StartServices();
    auto form = OpenScreen();
    dialogs.QueueModal([](QDialog& window) {
        auto& picker = dynamic_cast<TFormPrevenda&>(window);
        picker.tbPrevenda.First();
        picker.DBGrid1DblClick();
        picker.tbPrevendaItens.First(); // 2 x 18,90
        // Dropping this item takes 37,80 off the 45,30, which leaves the 7,50 of product 2 while
        // the pre-sale's number and seller are still taken over.
        picker.ExcluirItem1Click();
        CloseModal(window, TModalResult::mrOk);
    });
    form->FormKeyDown(Key::F2);
    ASSERT_EQ(Products.size(), 1u);
    EXPECT_EQ(Products[0].Id, 2);
    EXPECT_EQ(Shown(form->eTotalCupom), "7,50");
    EXPECT_EQ(PreSaleIds, (std::vector<std::string>{"12"}));
    EXPECT_EQ(SellerId, 2);
}

TEST_F(PDVServicesTest, PreSaleWithoutItemsOrSellerStillSetsTheDefaultSeller) {
    // The pick goes by position, not by number, so the test relies on pre-sale 13 being the first
    // row under this date: its items are the ones removed below.
    SetClock([] { return EncodeDateTime(2019, 3, 15, 9, 0, 0, 0); });
    Json seed = Seed();
    // A reference into the seed, so the erasing changes what the services are started with; it has
    // to come before StartServices.
    Json& items = seed["backend"]["loja01"]["viewpresaleitens"];
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns and reads
    // end() again on each pass.
    for (auto it = items.begin(); it != items.end();)
        it = (*it)["id"] == 13 ? items.erase(it) : it + 1;
    StartServices(seed);
    auto form = OpenScreen();
    QueuePreSalePick();
    form->Label14Click();
    // With no items brought in, the pre-sale is not recorded as imported, yet its customer is set
    // and the seller becomes 1 with an empty label.
    EXPECT_TRUE(PreSaleIds.empty());
    EXPECT_TRUE(Products.empty());
    EXPECT_EQ(SellerId, 1);
    EXPECT_EQ(Shown(form->lVendedor), "");
    EXPECT_EQ(CustomerId, 1);

    dialogs.QueueModal([](QDialog& window) { CloseModal(window, TModalResult::mrCancel); });
    form->ImportPreSale();
    EXPECT_TRUE(PreSaleIds.empty());
}

TEST_F(PDVServicesTest, SellerIdentification) {
    StartServices();
    auto form = OpenScreen();
    dialogs.QueueModal([](QDialog& window) {
        auto& picker = dynamic_cast<TFormVendedores&>(window);
        // Stopping at the match leaves the table's cursor on seller 2, the row that OK then takes.
        for (picker.tbVendedores.First(); !picker.tbVendedores.Eof(); picker.tbVendedores.Next())
            if (picker.tbVendedores.FieldByName("id").AsInteger() == 2)
                break;
        CloseModal(window, TModalResult::mrOk);
    });
    form->FormKeyDown(Key::F5);
    EXPECT_EQ(SellerId, 2);
    // Identified by hand, the seller is shown by name alone; a pre-sale import shows "2 - Maria
    // Souza".
    EXPECT_EQ(Shown(form->lVendedor), "VENDEDOR: Maria Souza");

    // With a seller of its own the payment stage does not ask for one.
    AddItem(*form, 1, 1);
    form->FormKeyDown(Key::F3);
    EXPECT_EQ(SellerId, 2);
}

TEST_F(PDVServicesTest, CustomerIdentificationTakesTheDialogsBoxes) {
    StartServices();
    auto form = OpenScreen();
    dialogs.QueueModal([](QDialog& window) {
        auto& dialog = dynamic_cast<TFormClientes&>(window);
        // Typed with its punctuation, the CPF must still reach SaleCustomer as bare digits.
        dialog.eCPFCNPJ->setText("123.456.789-09");
        dialog.eCPFCNPJKeyDown(Key::Enter);
        CloseModal(window, TModalResult::mrOk);
    });
    form->FormKeyDown(Key::F6);
    EXPECT_EQ(SaleCustomer->CorporateCode, "12345678909");
    EXPECT_EQ(SaleCustomer->Name, "João da Silva");
    EXPECT_EQ(SaleCustomer->ZipCode, 1001000);
    EXPECT_EQ(SaleCustomer->City, "São Paulo");
    EXPECT_EQ(SaleCustomer->CodeCity, 3550308);
    EXPECT_EQ(SaleCustomer->State, "SP");
    EXPECT_EQ(CustomerId, 1);
    EXPECT_EQ(CustomerEMail, "joao@example.com");
    EXPECT_EQ(Shown(form->lCliente), "CLIENTE: João da Silva");

    // A customer just registered has no id yet; a CEP with a dash leaves the zip code.
    dialogs.QueueModal([](QDialog& window) {
        auto& dialog = dynamic_cast<TFormClientes&>(window);
        dialog.eCPFCNPJ->setText("52998224725");
        dialog.eCPFCNPJKeyDown(Key::Enter);
        dialog.eNome->setText("MARIA");
        dialog.eCEP->setText("20000-000");
        CloseModal(window, TModalResult::mrOk);
    });
    form->IdentifyCustomer();
    EXPECT_EQ(CustomerId, 0);
    EXPECT_EQ(SaleCustomer->Name, "MARIA");
    EXPECT_EQ(SaleCustomer->ZipCode, 1001000);
}

TEST_F(PDVServicesTest, ServiceStatusShowsTheReason) {
    StartServices(Scripted("Status", Json::array({{{"stat", 999}, {"motive", "Fora do ar"}}})));
    auto form = OpenScreen();
    form->FormKeyDown(Key::F7);
    form->Label19Click();
    EXPECT_EQ(dialogs.Messages(), (std::vector<std::string>{"Fora do ar", "Serviço em Operação"}));
    ASSERT_EQ(JobParams("Status").size(), 2u);
    EXPECT_EQ(JobParams("Status")[0], (Json{{"enterprise", "loja01"}}));
}

TEST_F(PDVServicesTest, ServiceStatusNamesAnUnreachableJobService) {
    StartServices();
    auto form = OpenScreen();
    // Stopped only after the screen is open, so the status request is the one that fails.
    services->Stop();
    Press("eCodigo", Qt::Key_F7);
    ASSERT_EQ(dialogs.AllShown().size(), 1u);
    EXPECT_EQ(dialogs.AllShown()[0].kind, TScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.AllShown()[0].text,
              "Não foi possível conectar ao serviço DFe em " + DFeBaseAddress() +
                  ". Verifique se o serviço DFe está em execução e se \"Host DFe\" e \"Porta\" "
                  "em Configurações estão corretos.");
    // The library's own text goes to the error log only.
    EXPECT_NE(ReadFileText(ErrorLogFileName()).find("EHTTPClientError"), std::string::npos);
}

TEST_F(PDVServicesTest, TEFAdministrationStaysDisabledWhenTEFCannotBePrepared) {
    // The exchange folder exists, which leaves the store's missing configuration as the reason TEF
    // can't be prepared.
    std::filesystem::create_directories(drive.Root() / "TEF_DIAL");
    Json seed = Seed();
    // The only change is the owner of the TEF entry: "outra" no longer matches the store "loja01".
    seed["jobs"]["config"]["tEF"][0]["enterprise"] = "outra";
    StartServices(seed, "TEF=INTEGRADO\r\n");
    auto form = OpenScreen();
    EXPECT_FALSE(form->FunesAdministrativasTEF1->isEnabled());
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message is left open.
    EXPECT_EQ(dialogs.Messages()[0].rfind("A loja \"loja01\" não tem configuração TEF", 0), 0u)
        << dialogs.Messages()[0];
    const auto configRequests = [this] {
        int count = 0;
        // Adds 1 for each POST whose body holds the name in quotes; the quotes keep longer names
        // containing it from counting.
        for (const TLoggedRequest& request : services->Requests("jobs", "POST"))
            count += request.body.find("\"Config\"") != std::string::npos;
        return count;
    };
    form->FunesAdministrativasTEF1Click();
    // The one request was made while the screen opened; a click that got through would make it 2.
    EXPECT_EQ(configRequests(), 1) << "a disabled menu item does nothing";
}

// F2 typed at each stage of a sale of the first pre-sale (45,30): taken at the entry, refused
// with its reason once the payment began and after the issue.
TEST_F(PDVServicesTest, PreSaleIsImportedOnlyWhileItemsAreEntered) {
    StartServices();
    auto form = OpenScreen();
    ActiveFor(*form, "eCodigo");
    QueuePreSalePick();
    Press("eCodigo", Qt::Key_F2);
    ASSERT_EQ(Products.size(), 2u);

    Press("eCodigo", Qt::Key_F3);
    ASSERT_EQ(Remaining, Currency::FromDouble(45.30));
    PayCash(*form, "7,50");
    // 45,30 less the 7,50 in cash; the refused F2 below must leave this figure and the sale total
    // alone.
    ASSERT_EQ(Remaining, Currency::FromDouble(37.80));
    Press("ePagamento", Qt::Key_F2);
    EXPECT_EQ(Products.size(), 2u);
    EXPECT_EQ(SaleTotal, Currency::FromDouble(45.30));
    EXPECT_EQ(Remaining, Currency::FromDouble(37.80));
    EXPECT_EQ(PreSaleIds, (std::vector<std::string>{"12"}));
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages().back(),
              "A venda está em pagamento: não é possível importar pré-venda agora. Conclua o "
              "pagamento ou cancele a venda (F4).");

    // Queued ahead of the last payment, because paying the remaining 37,80 issues the NFC-e and
    // brings up the e-mail question within the same call.
    dialogs.QueueInputCancel(); // "Enviar NFC-e por e-mail"
    PayCash(*form, "37,80");
    ASSERT_TRUE(NFCeIssued);
    Press("eMemo", Qt::Key_F2);
    EXPECT_EQ(Products.size(), 2u);
    EXPECT_EQ(dialogs.Messages().back(),
              "A venda já foi encerrada: feche-a antes de importar outra pré-venda.");
    // The request sent for the issue carries the two products of the single import.
    EXPECT_EQ(JobParams("CreateNFCe").back()["products"].size(), 2u);
}

TEST_F(PDVServicesTest, TheSamePreSaleIsNotImportedTwice) {
    StartServices();
    auto form = OpenScreen();
    ActiveFor(*form, "eCodigo");
    QueuePreSalePick();
    Press("eCodigo", Qt::Key_F2);
    // A second pick is queued because F2 still opens the picker; the refusal depends on which
    // pre-sale is chosen there.
    QueuePreSalePick();
    Press("eCodigo", Qt::Key_F2);
    // A repeated import would show here as four products and a total of 90,60.
    EXPECT_EQ(Products.size(), 2u);
    EXPECT_EQ(Shown(form->eTotalCupom), "45,30");
    EXPECT_EQ(PreSaleIds, (std::vector<std::string>{"12"}));
    EXPECT_EQ(dialogs.Messages(),
              (std::vector<std::string>{"A pré-venda 12 já foi importada nesta venda; seus itens "
                                        "não foram incluídos de novo."}));
}

} // namespace
