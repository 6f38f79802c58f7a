#pragma once

// A sale screen against fresh stand-in services seeded from pdv-seed.json (optionally
// changed), with a temporary drive C:, the scripted dialogs and "today" on 10 March 2019.

#include "StandinServices.h"

#include "app/UPDV.h"
#include "app/UPOS.h"
#include "app/UPrincipal.h"
#include "platform/Clock.h"
#include "platform/StrUtils.h"
#include "ui/Dialogs.h"
#include "ui/Keys.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

class PDVFixture : public ::testing::Test {
protected:
    using Json = nlohmann::json;

    static Json Seed() { return Json::parse(ReadFileText(CORVID_PDV_SEED)); }

    // A seed whose job service answers the procedure with these answers first.
    static Json Scripted(const std::string& proc, const Json& answers, Json seed = Seed()) {
        seed["jobs"]["script"][proc] = answers;
        return seed;
    }

    void SetUp() override {
        SetClock([] { return EncodeDateTime(2019, 3, 10, 10, 0, 0, 0); });
        UserName = "OPERADOR";
    }

    void TearDown() override {
        EXPECT_EQ(dialogs.Pending(), 0u) << "answers left unused";
        for (const std::string& fault : dialogs.Faults())
            ADD_FAILURE() << fault;
        ResetClock();
    }

    // Starts the services; extraGeneral goes into section "General" of the INI file.
    void StartServices(const Json& seed = Seed(), const std::string& extraGeneral = "") {
        const std::filesystem::path file = drive.Root().parent_path() / "seed.json";
        std::ofstream(file) << seed.dump();
        services = std::make_unique<TStandinServices>(file);
        std::string ini = TTestDrive::IniFor(*services);
        ini = StringReplaceAll(ini, "StoreDefault=Loja01\r\n",
                               "StoreDefault=Loja01\r\n" + extraGeneral);
        drive.WriteIni(ini);
        FinalizeConfig(); // the back-end address is taken at the first start only
        GetConfig();
        CurrentIssuer = TDFeIssuer();
        CurrentIssuer.ID = 1;
        CurrentIssuer.CorporateCode = "11222333000181";
        CurrentIssuer.Name = "Comercial Exemplo Ltda";
        CurrentIssuer.State = "SP";
    }

    // The back-end in a program of its own (same seed), so that it can stop and start again
    // while the job service keeps answering.
    void StartSplitServices(const Json& seed = Seed()) {
        StartServices(seed);
        backend = std::make_unique<TStandinServices>(drive.Root().parent_path() / "seed.json");
        drive.WriteIni(StringReplaceAll(drive.ReadIni(), "Host=" + services->BackendHost() + "\r\n",
                                        "Host=" + backend->BackendHost() + "\r\n"));
        FinalizeConfig();
        GetConfig();
    }

    // The sale screen as the list window opens it: shown (FormShow), the active window.
    std::unique_ptr<TformPDV> OpenScreen() {
        auto form = std::make_unique<TformPDV>();
        EXPECT_TRUE(ShowActive(*form));
        return form;
    }

    static void Enter(TformPDV& form, void (TformPDV::*handler)(int&)) {
        int key = Key::Enter;
        (form.*handler)(key);
    }

    // Code, quantity and (when given) a price typed into the boxes as they get the focus,
    // each ended by Enter, then Enter in the item-total box.
    static void AddItem(TformPDV& form, int code, int quantity, const std::string& price = "") {
        ActiveFor(form, "eCodigo");
        Type("eCodigo", QString::number(code));
        Press("eCodigo", Qt::Key_Return);
        Type("eQuantidade", QString::number(quantity));
        Press("eQuantidade", Qt::Key_Return);
        if (!price.empty())
            Type("ePreco", QString::fromStdString(price));
        Press("ePreco", Qt::Key_Return);
        Press("eTotalItem", Qt::Key_Return);
    }

    // One item of 10,00 of the seed typed into the screen in focus, and F3: the payment stage, the
    // focus on the payment forms.
    void SaleOfTen() {
        Type("eCodigo", "4");
        Press("eCodigo", Qt::Key_Return);
        Press("eQuantidade", Qt::Key_Return);
        Press("ePreco", Qt::Key_Return);
        Press("eTotalItem", Qt::Key_Return);
        dialogs.QueueNo(); // "Deseja identificar o vendedor?"
        Press("eCodigo", Qt::Key_F3);
    }

    // A payment form picked in its list from the first entry down, then Enter.
    static void PickPaymentForm(int formIndex) {
        Press("ePagamento", Qt::Key_Home);
        for (int i = 0; i < formIndex; ++i)
            Press("ePagamento", Qt::Key_Down);
        Press("ePagamento", Qt::Key_Return);
    }

    // Cash: DINHEIRO, Enter, the value typed over the proposed one, Enter.
    static void PayCash(TformPDV& form, const std::string& value) {
        ActiveFor(form, "ePagamento");
        PickPaymentForm(0);
        Type("eValor", QString::fromStdString(value));
        Press("eValor", Qt::Key_Return);
    }

    // A keyed card payment: the form and brand picked in their lists, the value typed, and
    // the card dialog given the authorization, instalments and network.
    void PayCard(TformPDV& form, int formIndex, int brandIndex, const std::string& value,
                 const std::string& authorization, int network = 0,
                 const std::string& instalments = "1") {
        dialogs.QueueModal([=](QDialog& window) {
            auto& pos = dynamic_cast<TFormPOS&>(window);
            pos.eAutorizacao->setText(QString::fromStdString(authorization));
            pos.eParcelas->setText(QString::fromStdString(instalments));
            pos.eRede->setCurrentIndex(network);
            pos.btOK->click();
        });
        ActiveFor(form, "ePagamento");
        PickPaymentForm(formIndex);
        Press("eBandeira", Qt::Key_Home);
        for (int i = 0; i < brandIndex; ++i)
            Press("eBandeira", Qt::Key_Down);
        Press("eBandeira", Qt::Key_Return);
        Type("eValor", QString::fromStdString(value));
        Press("eValor", Qt::Key_Return);
    }

    // The screen shown as the active window; the focus, when elsewhere, is put where the
    // step begins (the box a previous step of the test left for the operator to pick).
    static void ActiveFor(TformPDV& form, const char* box) {
        if (!form.isActiveWindow()) {
            EXPECT_TRUE(ShowActive(form));
        }
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->objectName() != box) {
            if (auto* target = form.findChild<QWidget*>(box))
                target->setFocus();
        }
    }

    // The parameters of the job requests sent for the procedure, oldest first.
    std::vector<Json> JobParams(const std::string& proc) const {
        std::vector<Json> params;
        for (const TLoggedRequest& request : services->Requests("jobs", "POST")) {
            const Json job = Json::parse(request.body, nullptr, false);
            if (job.is_object() && job["module"].value("proc", "") == proc)
                params.push_back(Json::parse(job["module"].value("param", "{}")));
        }
        return params;
    }

    // The back-end writes of a method to paths containing the text.
    std::vector<TLoggedRequest> BackendWrites(const std::string& method,
                                              const std::string& pathPart) const {
        std::vector<TLoggedRequest> writes;
        for (const TLoggedRequest& request : services->Requests("backend", method))
            if (request.path.find(pathPart) != std::string::npos)
                writes.push_back(request);
        return writes;
    }

    // The only element of a logged write's "data".
    static Json Element(const TLoggedRequest& request) {
        const Json body = Json::parse(request.body);
        EXPECT_EQ(body["data"].size(), 1u);
        return body["data"][0];
    }

    // Shows the window as the active one, so that the focus moves as an operator sees it.
    static bool ShowActive(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    // The widget with the focus, which must be the named one.
    static QWidget* Focused(const char* name) {
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused ? focused->objectName().toStdString() : "(none)", name);
        return focused;
    }

    // Types into the focused widget, as an operator does; it must be the named one.
    static void Type(const char* focused, const QString& text) {
        if (QWidget* widget = Focused(focused))
            QTest::keyClicks(widget, text);
    }
    static void Press(const char* focused, Qt::Key key,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (QWidget* widget = Focused(focused))
            QTest::keyClick(widget, key, modifiers);
    }
    // Clicks a button with the mouse: press and release.
    static void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    static std::string Shown(const QLabel* label) { return label->text().toStdString(); }
    static std::string Shown(const QLineEdit* box) { return box->text().toStdString(); }

    TTestDrive drive;
    std::unique_ptr<TStandinServices> services;
    std::unique_ptr<TStandinServices> backend; // the back-end, when apart from the job service
    TScriptedDialogs dialogs;
};
