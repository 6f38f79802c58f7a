// A point of sale without windows that runs the issue road against the services its INI
// names, so that a test can kill it (SIGKILL) at any step and start it afresh.
//
//   issue_crash_child --drive D --host H [--sales N] [--quantity Q] [--backend-timeout MS]
//   issue_crash_child --drive D --host H --keep N --tag T
//
// With --keep it only adds N pending writes to the file, one at a time, the i-th for the
// route "/system/1008/loja01/PreSaleNFCe/<T>-<i>", and ends.
//
// Like the list window and the sale screen, it first settles what earlier runs left (issue
// attempts without their answer, pending back-end writes), then makes N sales of Q x 7,50
// paid in cash, each issued and recorded as the sale screen does. Whatever the operator
// would be told is appended to H/mensagens, one line each: the texts of the attempts that
// could not be settled, "emitida <n>", "passados <n> ...", "erro <text>".
#include "app/IssueJournal.h"
#include "app/PendingWrites.h"
#include "app/UPDV.h"
#include "app/UPrincipal.h"
#include "models/DB.h"
#include "platform/Paths.h"
#include "ui/Dialogs.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <string>

namespace {

std::ofstream* told = nullptr;

void Tell(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        c = c == '\r' || c == '\n' ? ' ' : c;
    *told << line << std::endl;
}

// Every box the road would show goes to the file.
class TToldDialogs : public TDialogs {
public:
    void ShowMessage(const std::string& text) override { Tell(text); }
    void ShowError(const std::string& text) override { Tell(text); }
    bool Confirm(const std::string&, const std::string& text) override {
        Tell(text);
        return false;
    }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    TModalResult ShowModal(QDialog&) override { return TModalResult::mrCancel; }
};

void Sale(TMemTable& payments, int quantity) {
    for (const std::string& text : ResolvePendingAttempts())
        Tell(text);
    ClearSale(payments);
    TDFeProduct bread;
    bread.Id = 2;
    bread.Name = "Pão de Forma";
    bread.Ammount = quantity;
    bread.Price = 7.5;
    Products = {bread};
    SaleIdle = false;
    SellerId = 1;
    payments.Append();
    payments.FieldByName("Nome").SetAsString(PaymentCash);
    payments.FieldByName("Valor").SetAsFloat(7.5 * quantity);
    payments.Post();
    NFCeNumber = GetNFCeNumber();
    const TIssueAttempt attempt =
        IssueSale(NewSaleKey(), payments, {}, [](TIssueStep, const std::string&) {});
    std::string passed;
    for (const int number : attempt.PassedOver)
        passed += " " + std::to_string(number);
    if (!passed.empty())
        Tell("passados" + passed);
    if (attempt.Answer->Stat == JobAnswer::Issued && !attempt.Answer->Protocol.empty()) {
        RecordIssuedSale(attempt, true);
        Tell("emitida " + std::to_string(attempt.Param->Number));
    } else {
        Tell("recusada " + std::to_string(attempt.Param->Number) + " " + attempt.Answer->Motive);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> option{{"--sales", "1"}, {"--quantity", "1"}};
    for (int i = 1; i + 1 < argc; i += 2)
        option[argv[i]] = argv[i + 1];
    if (option["--drive"].empty() || option["--host"].empty()) {
        std::fprintf(stderr, "uso: issue_crash_child --drive D --host H [--sales N] ...\n");
        return 2;
    }
    SetDriveRoot('C', option["--drive"]);
    SetExecutableFolder(option["--host"]);
    const std::filesystem::path host{option["--host"]};
    std::ofstream messages(host / "mensagens", std::ios::app);
    told = &messages;
    TToldDialogs dialogs;
    SetDialogs(&dialogs);
    int status = 0;
    if (!option["--keep"].empty()) {
        for (int i = 0; i < std::stoi(option["--keep"]); ++i) {
            TPendingWrite write;
            write.Method = "PATCH";
            write.Route =
                "/system/1008/loja01/PreSaleNFCe/" + option["--tag"] + "-" + std::to_string(i);
            write.Model = "PreSaleNFCe";
            write.Message = "Atualizando Tabela BR_Prevenda";
            write.Element = "{}";
            KeepPendingWrites({write});
        }
        return 0;
    }
    try {
        GetConfig();
        if (!option["--backend-timeout"].empty())
            DB->TimeOut = std::stoi(option["--backend-timeout"]);
        CurrentIssuer.ID = 1;
        CurrentIssuer.CorporateCode = "11222333000181";
        CurrentIssuer.Name = "Comercial Exemplo Ltda";
        CurrentIssuer.State = "SP";
        UserName = "OPERADOR";
        TMemTable payments;
        for (const char* name : {"Nome", "Bandeira", "Autorizacao", "Rede"})
            payments.AddField(name, TFieldType::ftString, 30);
        payments.AddField("Valor", TFieldType::ftFloat);
        const int sales = std::stoi(option["--sales"]);
        for (int i = 0; i < sales; ++i) {
            try {
                Sale(payments, std::stoi(option["--quantity"]) + i);
            } catch (const std::exception& e) {
                Tell(std::string("erro ") + e.what());
                status = 1;
            }
        }
        if (sales == 0) {
            for (const std::string& text : ResolvePendingAttempts())
                Tell(text);
            SendPendingWrites();
        }
    } catch (const std::exception& e) {
        Tell(std::string("erro ") + e.what());
        status = 3;
    }
    SetDialogs(nullptr);
    FinalizeConfig();
    return status;
}
