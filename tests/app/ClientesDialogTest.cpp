/*
 * Drives the customer dialog against the seeded services: searching by CPF or CNPJ, registering a
 * new customer, editing a found one and closing with OK. Some tests set the fields and call the
 * handlers directly; others queue steps that run once the dialog is open and then type, tab and
 * click in it as an operator does. The results are read from the widgets, from the messages shown,
 * from the globals the sale uses and from the requests the services logged.
 */
#include "PDVFixture.h"

#include "WidgetTesting.h"

#include "app/UClientes.h"
#include "ui/Keys.h"

#include <QApplication>

namespace {

using Json = nlohmann::json;
using namespace WidgetTesting;

class ClientesDialogTest : public PDVFixture {
protected:
    // Calls the key handler itself, so the dialog needs neither to be shown nor to have the focus.
    static void Search(TFormClientes& dialog, const std::string& document) {
        dialog.eCPFCNPJ->setText(QString::fromStdString(document));
        dialog.eCPFCNPJKeyDown(Key::Enter);
    }
    // Press and release over the button, as the operator clicks it.
    static void PressOKWithTheMouse(TFormClientes& dialog) { MouseClick(dialog.btOK); }
    // Counts the searches that reached the back-end; each path that matches adds 1.
    int CustomerLookups() const {
        int count = 0;
        for (const TLoggedRequest& request : services->Requests("backend", "GET"))
            count += request.path.find("/customernfce/") != std::string::npos;
        return count;
    }
};

TEST_F(ClientesDialogTest, InvalidDocumentsAreNotLookedUp) {
    StartServices();
    TFormClientes dialog;
    // One wrong check digit (the valid CPF ends in 09), twelve digits, which is neither a CPF (11)
    // nor a CNPJ (14), another wrong check digit (the valid CNPJ ends in 81) and an empty field.
    for (const char* document : {"123.456.789-08", "123456789091", "11.222.333/0001-80", ""}) {
        Search(dialog, document);
        EXPECT_EQ(dialogs.Messages().back(), "CPF/CNPJ INVÁLIDO") << document;
    }
    // The document is checked before the back-end is asked, so not one of the four causes a
    // request.
    EXPECT_EQ(CustomerLookups(), 0);
    EXPECT_TRUE(NewCustomer);
}

TEST_F(ClientesDialogTest, FoundCustomerIsShownReadOnly) {
    StartServices();
    TFormClientes dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Clientes");
    EXPECT_FALSE(dialog.eNome->isEnabled());
    Search(dialog, "123.456.789-09");
    // The punctuation typed for the search is gone once the customer is found.
    EXPECT_EQ(Shown(dialog.eCPFCNPJ), "12345678909");
    EXPECT_EQ(Shown(dialog.eID), "1");
    EXPECT_EQ(Shown(dialog.eNome), "João da Silva");
    EXPECT_EQ(Shown(dialog.eTelefone), "11987654321");
    EXPECT_EQ(Shown(dialog.eEndereco), "Rua das Flores");
    EXPECT_EQ(Shown(dialog.eCEP), "01001000");
    EXPECT_EQ(Shown(dialog.eEmail), "joao@example.com");
    EXPECT_EQ(dialog.eUF->currentText().toStdString(), "SP");
    // The city list goes with the state: two entries for SP here, one for RJ in the test of the
    // new customer.
    EXPECT_EQ(dialog.eCidade->count(), 2);
    EXPECT_EQ(dialog.eCidade->currentText().toStdString(), "São Paulo");
    EXPECT_FALSE(NewCustomer);
    EXPECT_FALSE(dialog.btEditar->isHidden());
    // A found customer stays locked until "Editar" is pressed, which is why that button has to be
    // visible by now.
    EXPECT_FALSE(dialog.eNome->isEnabled());

    // A second search that finds nothing goes back to a new customer.
    Search(dialog, "52998224725");
    EXPECT_TRUE(NewCustomer);
    // This CPF has valid check digits but no customer. The document stays for the registration,
    // while the data of the customer found before must be cleared or it would be saved under the
    // new document.
    EXPECT_EQ(Shown(dialog.eCPFCNPJ), "52998224725");
    EXPECT_EQ(Shown(dialog.eNome), "");
    EXPECT_TRUE(dialog.eNome->isEnabled());
    EXPECT_TRUE(dialog.btEditar->isHidden());
    EXPECT_EQ(dialog.eCidade->count(), 0);
}

TEST_F(ClientesDialogTest, NewCustomerIsPostedWhenOKIsPressedWithTheMouse) {
    // The second case leaves the city unchosen: findText finds no empty entry and gives -1, which
    // clears the selection. The city, its code and the state then go out empty or 0, although "RJ"
    // is still chosen in eUF.
    const struct {
        const char* city;
        Json cityMembers;
    } cases[] = {
        {"Rio de Janeiro", {{"city", "Rio de Janeiro"}, {"cityCode", 3304557}, {"state", "RJ"}}},
        {"", {{"city", ""}, {"cityCode", 0}, {"state", ""}}}};
    for (const auto& c : cases) {
        StartServices();
        TFormClientes dialog;
        Search(dialog, "529.982.247-25");
        dialog.eNome->setText("MARIA");
        dialog.eTelefone->setText("(21) 99999-0000");
        dialog.eCEP->setText("20000-000");
        dialog.eEmail->setText("maria@example.com");
        dialog.eUF->setCurrentText("RJ");
        // Setting the text in code does not move the focus out of the field, so the exit handler
        // that fills the city list is called by hand.
        dialog.eUFExit();
        EXPECT_EQ(dialog.eCidade->count(), 1);
        dialog.eCidade->setCurrentIndex(dialog.eCidade->findText(c.city));
        PressOKWithTheMouse(dialog);
        EXPECT_EQ(dialogs.Messages().back(), "CLIENTE CADASTRADO COM SUCESSO!");
        EXPECT_FALSE(NewCustomer);

        const auto posts = BackendWrites("POST", "/system/1007/loja01/customernfce");
        // A fatal check, because posts[0] is read next and would be out of range in an empty list.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(Json::parse(posts[0].body)["message"], "Gravando Novo Cliente");
        // Phone and postal code are sent as digits only: "(21) 99999-0000" becomes "21999990000"
        // and "20000-000" becomes "20000000". Fields left blank are sent as empty strings, not
        // left out.
        Json expected = {{"cPFCNPJ", "52998224725"},
                         {"iE", ""},
                         {"name", "MARIA"},
                         {"phone", "21999990000"},
                         {"eMail", "maria@example.com"},
                         {"street", ""},
                         {"number", ""},
                         {"complement", ""},
                         {"neighborhood", ""},
                         {"zipCode", "20000000"}};
        expected.update(c.cityMembers);
        EXPECT_EQ(Element(posts[0]), expected) << c.city;
        // The next pass registers the same CPF and needs services that do not know it yet.
        // StartServices builds the new ones before it drops the old, so these are ended here
        // first.
        services.reset();
    }
}

TEST_F(ClientesDialogTest, ClickOnOKSavesClosesAndTheSaleTakesTheCustomer) {
    StartServices();
    auto form = OpenScreen();
    // Queued before IdentifyCustomer, which opens the dialog and returns only when it has closed.
    // An ASSERT in these steps leaves just the lambda, not the test.
    dialogs.QueueModal([this](QDialog& window) {
        auto& dialog = dynamic_cast<TFormClientes&>(window);
        ShowActiveWindow(dialog);
        ASSERT_EQ(FocusedName(), "eCPFCNPJ");
        TypeText("529.982.247-25");
        PressKey(Qt::Key_Return);
        // Enter on a document that is not found unlocks the fields and moves on to the phone, so
        // the typing goes on without a click.
        ASSERT_EQ(FocusedName(), "eTelefone");
        TypeText("21999990000");
        PressKey(Qt::Key_Tab);
        ASSERT_EQ(FocusedName(), "eNome");
        // Typed in lower case on purpose: the label and the sale's customer below show that it is
        // taken as "MARIA".
        TypeText("maria");
        MouseClick(dialog.btOK);
        EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"CLIENTE CADASTRADO COM SUCESSO!"});
        EXPECT_EQ(dialog.result(), static_cast<int>(TModalResult::mrOk)) << "not closed";
    });
    form->IdentifyCustomer();
    EXPECT_EQ(BackendWrites("POST", "/customernfce").size(), 1u);
    EXPECT_EQ(Shown(form->lCliente), "CLIENTE: MARIA");
    // Fatal, since the next lines go through SaleCustomer.
    ASSERT_TRUE(SaleCustomer);
    EXPECT_EQ(SaleCustomer->CorporateCode, "52998224725");
    EXPECT_EQ(SaleCustomer->Phone, "21999990000");

    // An existing customer edited and saved with a click on OK: the changed message, then
    // the dialog closes with OK as well.
    dialogs.QueueModal([](QDialog& window) {
        auto& dialog = dynamic_cast<TFormClientes&>(window);
        ShowActiveWindow(dialog);
        TypeText("11.222.333/0001-81");
        PressKey(Qt::Key_Return);
        MouseClick(dialog.btEditar);
        ASSERT_EQ(FocusedName(), "eTelefone");
        TypeText("1133330000");
        MouseClick(dialog.btOK);
    });
    form->IdentifyCustomer();
    EXPECT_EQ(dialogs.Messages().back(), "CADASTRADO ALTERADO COM SUCESSO!");
    // This CNPJ belongs to the seeded customer 2, so the change goes to that record and no second
    // customer is posted.
    EXPECT_EQ(BackendWrites("PATCH", "/customernfce/2").size(), 1u);
    // The sale now has the edited customer in place of the one registered before.
    EXPECT_EQ(CustomerId, 2);
    EXPECT_EQ(SaleCustomer->CorporateCode, "11222333000181");
}

// The whole road as an operator takes it: F6, the new customer typed into the dialog, OK
// with the mouse, an item and its cash payment. The sale and its NFC-e record carry the id
// that the back-end gave the new customer in its answer to the POST.
TEST_F(ClientesDialogTest, ANewCustomerCreatedInTheDialogReachesTheSaleAndItsRecordById) {
    StartServices();
    auto form = OpenScreen();
    dialogs.QueueModal([](QDialog& window) {
        auto& dialog = dynamic_cast<TFormClientes&>(window);
        ShowActiveWindow(dialog);
        ASSERT_EQ(FocusedName(), "eCPFCNPJ");
        TypeText("529.982.247-25");
        PressKey(Qt::Key_Return);
        ASSERT_EQ(FocusedName(), "eTelefone");
        TypeText("21999990000");
        PressKey(Qt::Key_Tab);
        ASSERT_EQ(FocusedName(), "eNome");
        TypeText("maria");
        MouseClick(dialog.btOK);
    });
    Press("eCodigo", Qt::Key_F6);
    EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"CLIENTE CADASTRADO COM SUCESSO!"});

    TCustomer stored;
    // Asks the back-end for the new customer, so the id compared below is the one it really stored
    // and not one kept by the dialog.
    TFormClientes::GetCustomer(stored, "52998224725");
    ASSERT_GT(stored.ID, 2) << "the seed's customers are 1 and 2";
    EXPECT_EQ(CustomerId, stored.ID);

    ActiveFor(*form, "eCodigo");
    SaleOfTen();
    // The question comes while the payment is being finished, so its answer has to be queued
    // before PayCash.
    dialogs.QueueInputCancel(); // "Enviar NFC-e por e-mail"
    PayCash(*form, "10,00");
    ASSERT_TRUE(NFCeIssued) << Shown(form->eDisplay);
    const auto records = BackendWrites("POST", "/system/1007/loja01/nfce");
    ASSERT_EQ(records.size(), 1u);
    // The back-end's record refers to the customer by id, the job request by the document; both
    // must mean the customer just registered.
    EXPECT_EQ(Element(records[0])["client"], stored.ID);
    EXPECT_EQ(JobParams("CreateNFCe").back()["customer"]["corporateCode"], "52998224725");
}

TEST_F(ClientesDialogTest, UnreachableBackendIsNamedWhenSearchingOrSaving) {
    StartServices();
    // Taken now because the services are gone by the time the messages are compared.
    const std::string address = "http://" + services->BackendHost() + ":8000";
    TFormClientes dialog;
    ShowActiveWindow(dialog);
    ASSERT_EQ(FocusedName(), "eCPFCNPJ");
    // This search has to run while the back-end still answers: only a customer known to be missing
    // can be filled in and saved.
    TypeText("529.982.247-25");
    PressKey(Qt::Key_Return); // not found: a new customer
    ASSERT_EQ(FocusedName(), "eTelefone");
    PressKey(Qt::Key_Tab);
    ASSERT_EQ(FocusedName(), "eNome");
    TypeText("MARIA");
    services.reset(); // the back-end goes away

    PressOKWithTheMouse(dialog);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0],
              "Não foi possível conectar ao back-end em " + address +
                  ". O cliente não foi cadastrado. Verifique se o back-end está em execução e "
                  "se o \"Host\" em Configurações está correto.");
    // After a successful save this is false; here nothing was registered, so the customer still
    // counts as new.
    EXPECT_TRUE(NewCustomer);
    EXPECT_EQ(dialog.result(), static_cast<int>(TModalResult::mrOk)); // the sale still takes it

    // A search that cannot reach the back-end does not read as "not found".
    TFormClientes second;
    // A valid, seeded CPF, so the message can only come from the failed connection.
    Search(second, "123.456.789-09");
    ASSERT_EQ(dialogs.Messages().size(), 2u);
    // rfind from position 0 that gives 0 means "starts with"; the rest of the message is left
    // open.
    EXPECT_EQ(dialogs.Messages()[1].rfind("Não foi possível conectar ao back-end em " + address +
                                              ". O cliente não foi procurado.",
                                          0),
              0u);
    // A customer who is not found gets unlocked fields. Here they stay locked and the document
    // stays as typed, so nobody registers a customer who may already exist.
    EXPECT_FALSE(second.eNome->isEnabled());
    EXPECT_EQ(Shown(second.eCPFCNPJ), "123.456.789-09");
}

TEST_F(ClientesDialogTest, OKFromTheKeyboardSavesAsTheClickDoes) {
    // Both keys that press a focused button in a dialog. Each pass starts its own services, as the
    // CPF must be unknown again.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        StartServices();
        TFormClientes dialog;
        dialogs.QueueModal([key](QDialog& window) {
            ShowActiveWindow(window);
            ASSERT_EQ(FocusedName(), "eCPFCNPJ");
            TypeText("529.982.247-25");
            PressKey(Qt::Key_Return);
            ASSERT_EQ(FocusedName(), "eTelefone");
            TypeText("21999990000");
            PressKey(Qt::Key_Tab);
            TypeText("maria");
            // The limit keeps the test from tabbing forever when the button cannot be reached; the
            // check after the loop then names the widget that has the focus.
            for (int tabs = 0; tabs < 20 && FocusedName() != "btOK"; ++tabs)
                PressKey(Qt::Key_Tab);
            ASSERT_EQ(FocusedName(), "btOK");
            PressKey(key);
        });
        // Runs the queued steps and returns the result with which the dialog closed.
        EXPECT_EQ(Dialogs().ShowModal(dialog), TModalResult::mrOk) << key;
        EXPECT_EQ(dialogs.Messages().back(), "CLIENTE CADASTRADO COM SUCESSO!") << key;
        const auto posts = BackendWrites("POST", "/customernfce");
        ASSERT_EQ(posts.size(), 1u) << key;
        EXPECT_EQ(Element(posts[0])["name"], "MARIA");
        EXPECT_EQ(Element(posts[0])["phone"], "21999990000");
        services.reset();
    }
}

TEST_F(ClientesDialogTest, OKWithoutADocumentSavesNothing) {
    StartServices();
    // An empty field and a CPF one digit short. The text is typed without Enter, so no search runs
    // before OK is pressed.
    for (const char* document : {"", "529.982.247-2"}) {
        TFormClientes dialog;
        dialog.eCPFCNPJ->setFocus();
        QTest::keyClicks(dialog.eCPFCNPJ, document);
        PressOKWithTheMouse(dialog);
        EXPECT_EQ(dialog.result(), static_cast<int>(TModalResult::mrOk)) << document;
    }
    // OK still closes the dialog with mrOk, but with no POST and no message.
    EXPECT_TRUE(BackendWrites("POST", "").empty());
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(ClientesDialogTest, EditingPatchesTheCustomersOwnRecord) {
    StartServices();
    TFormClientes dialog;
    Search(dialog, "11.222.333/0001-81");
    EXPECT_EQ(Shown(dialog.eID), "2");
    // One button does two jobs: the first press unlocks the fields and turns it into "Salvar", the
    // second sends the change, locks them and turns it back into "Editar".
    dialog.btEditarClick();
    EXPECT_EQ(dialog.btEditar->text().toStdString(), "Salvar");
    EXPECT_TRUE(dialog.eTelefone->isEnabled());
    dialog.eTelefone->setText("11 3333-0000");
    dialog.btEditarClick();
    EXPECT_EQ(dialog.btEditar->text().toStdString(), "Editar");
    EXPECT_FALSE(dialog.eTelefone->isEnabled());
    EXPECT_EQ(dialogs.Messages(), (std::vector<std::string>{"CADASTRADO ALTERADO COM SUCESSO!"}));

    const auto patches = BackendWrites("PATCH", "/system/1008/loja01/customernfce/2");
    ASSERT_EQ(patches.size(), 1u);
    const Json element = Element(patches[0]);
    // The id is in the path and the document cannot be changed by an edit, so neither is in the
    // body.
    EXPECT_FALSE(element.contains("iD"));
    EXPECT_FALSE(element.contains("cPFCNPJ"));
    EXPECT_EQ(element["phone"], "1133330000");
    // The city was not touched and is sent all the same: the patch carries more than the edited
    // field.
    EXPECT_EQ(element["city"], "São Paulo");
    EXPECT_EQ(Json::parse(patches[0].body)["message"], "Editando Cliente");

    // Saved: the search finds the new phone.
    Search(dialog, "11222333000181");
    EXPECT_EQ(Shown(dialog.eTelefone), "1133330000");

    // OK by mouse while editing saves as well.
    dialog.btEditarClick();
    dialog.eNumero->setText("300");
    PressOKWithTheMouse(dialog);
    // One PATCH from "Salvar" above and one from OK.
    EXPECT_EQ(BackendWrites("PATCH", "/customernfce/2").size(), 2u);
}

TEST_F(ClientesDialogTest, GetCustomerFillsARecordOnlyWhenFound) {
    StartServices();
    TCustomer customer;
    // A marker to show that a search without a result leaves the caller's record untouched.
    customer.Name = "KEPT";
    TFormClientes::GetCustomer(customer, "52998224725");
    EXPECT_EQ(customer.Name, "KEPT");
    TFormClientes::GetCustomer(customer, "12345678909");
    EXPECT_EQ(customer.ID, 1);
    EXPECT_EQ(customer.Name, "João da Silva");
    EXPECT_EQ(customer.ZipCode, "01001000");
    EXPECT_EQ(customer.CityCode, 3550308);
    EXPECT_EQ(customer.EMail, "joao@example.com");
}

TEST_F(ClientesDialogTest, SmallestSizeShowsEveryControlWhole) {
    StartServices();
    TFormClientes dialog;
    // The layout is checked twice because "Editar" is hidden until a customer is found and then
    // needs room of its own.
    dialogs.QueueModal([](QDialog& window) {
        auto& clientes = dynamic_cast<TFormClientes&>(window);
        ShowAtSize(window, window.minimumSize());
        EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{}) << "search";
        Search(clientes, "11.222.333/0001-81"); // found: "Editar" shows
        ShowAtSize(window, window.minimumSize());
        EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{}) << "found";
        // The window must also be wide enough for its title, which the layout check inside it does
        // not cover.
        EXPECT_GE(window.width(), TitleWidth(window));
    });
    Dialogs().ShowModal(dialog);
}

} // namespace
