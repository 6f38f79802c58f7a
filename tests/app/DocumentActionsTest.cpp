/*
 * Tests what an operator can do with a listed document: send it by e-mail, cancel it, and ask for
 * the status of the service. An action asks its questions through the scripted dialogs, posts a
 * job to the job service and shows the reason that comes back; a cancellation also patches the
 * back-end's record and reads the list again. The tests queue the answers before they call the
 * action and then check the dialogs, the logged requests and the table.
 */
#include "AppFixture.h"

#include "app/PendingWrites.h"
#include "platform/StrUtils.h"

#include <QPlainTextEdit>

namespace {

class DocumentActionsTest : public AppFixture {
protected:
    // The parameter object of a logged job request.
    static nlohmann::json JobParam(const TLoggedRequest& request) {
        const auto body = nlohmann::json::parse(request.body);
        // "param" is a string that itself holds JSON, so it takes a second parse after that of the
        // body.
        return nlohmann::json::parse(body["module"]["param"].get<std::string>());
    }
    // "nfce" and the procedure of a logged job request.
    static std::string JobProc(const TLoggedRequest& request) {
        const auto module = nlohmann::json::parse(request.body)["module"];
        return module["name"].get<std::string>() + "/" + module["proc"].get<std::string>();
    }
};

TEST_F(DocumentActionsTest, EnviarSendsTheAddressAndShowsTheReason) {
    StartServices();
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 101);
    dialogs.QueueInput("cliente@example.com");
    form->Enviar1Click();

    const auto jobs = services->Requests("jobs", "POST");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(JobProc(jobs[0]), "nfce/SendMail");
    const auto param = JobParam(jobs[0]);
    // The key holds the year and month 1903, the issuer's CNPJ 11222333000181 and the number
    // 000000101, so it shows that the job is about the chosen row.
    EXPECT_EQ(param["key"], "35190311222333000181650010000001011010000017");
    EXPECT_EQ(param["address"], "cliente@example.com");
    EXPECT_EQ(param["month"], 3);
    EXPECT_EQ(param["year"], 2019);
    EXPECT_EQ(param["enterprise"], "loja01");
    // The reason is added at the end, so text already in the field does not disturb the check.
    EXPECT_TRUE(form->eObs->toPlainText().endsWith("E-mail enviado para cliente@example.com"));
    // The address question is the only dialog: the result goes to eObs, not to a message.
    ASSERT_EQ(dialogs.AllShown().size(), 1u);
    EXPECT_EQ(dialogs.AllShown()[0].caption, "Enviar NFC-e por e-mail");
    EXPECT_EQ(dialogs.AllShown()[0].text, "e-Mail");
}

TEST_F(DocumentActionsTest, EnviarRefusesCancelledRowsAndStopsOnCancel) {
    StartServices();
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 102);
    // No answer is queued, since a cancelled document is refused before the address is asked for.
    form->Enviar1Click();
    EXPECT_EQ(dialogs.Messages(),
              std::vector<std::string>{"NFC-e Cancelada, não pode ser enviada."});

    GoToNumber(form->tbNFCe, 101);
    dialogs.QueueInputCancel();
    form->Enviar1Click();
    EXPECT_TRUE(services->Requests("jobs", "POST").empty());
}

TEST_F(DocumentActionsTest, CancelarAsksUntilFifteenCharactersAndRecordsTheCancellation) {
    StartServices();
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 101);
    dialogs.QueueInput("curta");
    dialogs.QueueInput("14 caracteres!");   // 14: asked again
    dialogs.QueueInput("cliente desistiu"); // 16: accepted
    form->Cancelar1Click();

    // Three questions, each short answer told the minimum length, and the result.
    const auto& shown = dialogs.AllShown();
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].caption, "Cancelamento de NFC-e");
    EXPECT_EQ(shown[0].text, "Justificativa");
    EXPECT_EQ(shown[0].value, "");
    // The questions are at 0, 2 and 4, the messages about the length at 1 and 3, and the result at
    // 5.
    for (size_t tooShort : {1u, 3u}) {
        EXPECT_EQ(shown[tooShort].kind, TScriptedDialogs::Kind::Message);
        EXPECT_EQ(shown[tooShort].text, "A justificativa deve ter no mínimo 15 caracteres.");
    }
    EXPECT_EQ(shown[2].value, "curta"); // the text typed so far comes back
    EXPECT_EQ(shown[4].value, "14 caracteres!");
    const auto jobs = services->Requests("jobs", "POST");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(JobProc(jobs[0]), "nfce/Cancel");
    const auto param = JobParam(jobs[0]);
    // Typed in lower case, sent in capitals; the back-end's record gets the same text.
    EXPECT_EQ(param["justify"], "CLIENTE DESISTIU");
    EXPECT_EQ(param["protocol"], "135190000000001");
    EXPECT_EQ(param["key"], "35190311222333000181650010000001011010000017");

    const auto patches = services->Requests("backend", "PATCH");
    ASSERT_EQ(patches.size(), 1u);
    // The record is addressed by its id 57, not by the document number 101.
    EXPECT_EQ(patches[0].path, "/corvid/v1/marlin/index.php//system/1008/loja01/nfce/57");
    const auto body = nlohmann::json::parse(patches[0].body);
    EXPECT_EQ(body["message"], "Tentando Atualizar");
    ASSERT_EQ(body["data"].size(), 1u);
    // The whole object is compared, so a further member in the patch would fail the test.
    EXPECT_EQ(body["data"][0],
              (nlohmann::json{{"status", 2}, {"cancelJustify", "CLIENTE DESISTIU"}}));

    // Messages leaves out the input questions: two about the length and the result make three.
    ASSERT_EQ(dialogs.Messages().size(), 3u);
    EXPECT_EQ(dialogs.Messages().back(), "Código: 135 - Evento registrado e vinculado a NF-e");
    // The job first, then the record, then the list read again.
    const auto all = services->Requests();
    // Fatal, because stepping back three from the end needs at least three requests.
    ASSERT_GE(all.size(), 3u);
    std::vector<std::string> last;
    for (auto at = all.end() - 3; at != all.end(); ++at)
        last.push_back(at->service + " " + at->method);
    EXPECT_EQ(last, (std::vector<std::string>{"jobs POST", "backend PATCH", "backend GET"}));
    // The list was read again and shows the document cancelled.
    EXPECT_EQ(services->Requests("backend", "GET").back().path,
              "/corvid/v1/marlin/index.php//system/1005/loja01/viewnfce/date/between/2019-03-01/"
              "2019-03-31");
    // Reading the list again moves the cursor, so the row is looked up once more.
    GoToNumber(form->tbNFCe, 101);
    EXPECT_EQ(form->tbNFCe.FieldByName("Status").AsString(), "CANCELADO");
    EXPECT_EQ(form->tbNFCe.FieldByName("clmtoMotivo").AsString(), "CLIENTE DESISTIU");
}

TEST_F(DocumentActionsTest, ACancellationTheBackendDidNotTakeIsToldAndSentAgainLater) {
    StartServices();
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 101);
    // The back-end refuses the credentials from now on.
    const std::string ini = drive.ReadIni();
    // Only the back-end checks the password. The job service gets no credentials, so the
    // cancellation itself still succeeds and just its recording fails.
    drive.WriteIni(StringReplaceAll(ini, TStandinServices::Password, "outra"));
    // The configuration already loaded has to be dropped before GetConfig reads the changed ini.
    FinalizeConfig();
    GetConfig();
    dialogs.QueueInput("cliente desistiu");
    form->Cancelar1Click();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    const std::string told = dialogs.Messages()[0];
    EXPECT_EQ(told.rfind("Código: 135 - Evento registrado e vinculado a NF-e", 0), 0u) << told;
    EXPECT_NE(told.find("o cancelamento não pôde ser gravado agora no back-end"), std::string::npos)
        << told;
    // The write that failed is kept, so a cancellation that is already registered is not lost to
    // the back-end.
    ASSERT_EQ(PendingWrites().size(), 1u);
    EXPECT_EQ(PendingWrites()[0].Model, "CancelNFCe");

    // With the back-end taking writes again, the list open sends it.
    drive.WriteIni(ini);
    FinalizeConfig();
    GetConfig();
    // Sends what is pending before it reads the rows, so this one call already lists the document
    // as cancelled.
    form->GetNFCe();
    EXPECT_TRUE(PendingWrites().empty());
    GoToNumber(form->tbNFCe, 101);
    EXPECT_EQ(form->tbNFCe.FieldByName("Status").AsString(), "CANCELADO");
    EXPECT_EQ(form->tbNFCe.FieldByName("clmtoMotivo").AsString(), "CLIENTE DESISTIU");
}

TEST_F(DocumentActionsTest, CancelarWithAnotherStatusWritesNothing) {
    nlohmann::json seed = Seed();
    // One forced answer for the procedure "Cancel". The seed has to be changed before
    // StartServices, which writes it to the file the services read.
    seed["jobs"]["script"] = {{"Cancel", {{{"stat", 573}, {"motive", "Duplicidade de evento"}}}}};
    StartServices(seed);
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 103);
    dialogs.QueueInput("justificativa longa o bastante");
    form->Cancelar1Click();
    // The refusal is shown to the operator, but the record must not be marked as cancelled when
    // the service did not cancel the document.
    EXPECT_TRUE(services->Requests("backend", "PATCH").empty());
    EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"Código: 573 - Duplicidade de evento"});
}

TEST_F(DocumentActionsTest, CancelarIgnoresCancelledRowsAndStopsOnCancel) {
    StartServices();
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 102);
    form->Cancelar1Click(); // nothing asked
    GoToNumber(form->tbNFCe, 101);
    dialogs.QueueInput("curta");
    dialogs.QueueInputCancel();
    form->Cancelar1Click();
    // Row 102 ends before any question and row 101 at the cancelled one, so neither gets as far as
    // a job.
    EXPECT_TRUE(services->Requests("jobs", "POST").empty());
    EXPECT_EQ(dialogs.AllShown().size(), 3u); // the question, the minimum length, the question
}

TEST_F(DocumentActionsTest, StatusShowsTheServiceReason) {
    StartServices();
    auto form = OpenList();
    form->StatusdoServio1Click();
    EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"Serviço em Operação"});
    const auto jobs = services->Requests("jobs", "POST");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(JobProc(jobs[0]), "nfce/Status");
    // Compared as a whole: the status job carries the enterprise and nothing about the chosen row.
    EXPECT_EQ(JobParam(jobs[0]), (nlohmann::json{{"enterprise", "loja01"}}));
}

TEST_F(DocumentActionsTest, UnreachableJobServiceRaisesToTheWindowsErrorDisplay) {
    StartServices();
    auto form = OpenList();
    DFePort = 1;                      // nothing listens there
    // The other tests call the handler directly, where an exception would reach the test;
    // triggering the action takes the way a click does.
    form->StatusdoServio1->trigger(); // through the guard: an error box, no exception
    ASSERT_EQ(dialogs.AllShown().size(), 1u);
    EXPECT_EQ(dialogs.AllShown()[0].kind, TScriptedDialogs::Kind::Error);
}

} // namespace
