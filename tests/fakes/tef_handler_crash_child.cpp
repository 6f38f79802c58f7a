// A sale screen that drives the TEF handler with the TEF_DIAL provider against a running fake
// client, and dies for real (SIGKILL) at a chosen step.
//
//   tef_handler_crash_child --drive D --state D [--sale none|single|multi] [--key K]
//                           [--issue ok|fail] [--number N] [--kill STEP] [--at N]
//
// The job service is served by the child itself on loopback. The issue journal is the file
// "fates" in the state folder, one line per sale: key, "Issued" or "NotIssued", NFC-e number;
// the sale writes NotIssued before its first card and Issued (or leaves NotIssued) at its
// issue. sale: single pays 100,00 with one card; multi 40,00 and 60,00; none only prepares
// (which settles what an earlier run left). issue ok: the NFC-e is issued and the cards
// confirmed; fail: the issue fails and the cards are undone.
// STEP: the N-th log line of the component holding every "*"-separated part of STEP in order;
// "emitida" (the journal says Issued, the cards not yet touched); "GravacaoInteira" (halfway
// through the N-th whole write of a backup file); "fim" (after the sale).
// Every box shown to the operator is appended to "mensagens" in the state folder, one line
// each.
#include "IpeTEFD.h"
#include "IpeTEFDClass.h"
#include "IpeTEFDInterno.h"
#include "JobService.h"
#include "ModuleTEF.h"
#include "platform/Paths.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool Casa(const std::string& Linha, const std::string& Padrao) {
    size_t pos = 0;
    std::stringstream partes(Padrao);
    for (std::string parte; std::getline(partes, parte, '*');) {
        pos = Linha.find(parte, pos);
        if (pos == std::string::npos) {
            return false;
        }
        pos += parte.size();
    }
    return true;
}

int GravacoesAteMorrer = 0;

// Only the writes of backup files count.
void MorrerNaGravacao(const std::string& Temporario) {
    if (Temporario.find(".tef.tmp.") != std::string::npos && --GravacoesAteMorrer == 0) {
        kill(getpid(), SIGKILL);
    }
}

// The issue journal: what became of each sale's NFC-e.
struct Diario {
    fs::path Arquivo;

    std::map<std::string, std::pair<std::string, int>> Ler() const {
        std::map<std::string, std::pair<std::string, int>> destinos;
        std::ifstream entrada(Arquivo);
        std::string chave, destino;
        int numero = 0;
        while (entrada >> chave >> destino >> numero) {
            destinos[chave] = {destino, numero};
        }
        return destinos;
    }
    void Gravar(const std::string& Chave, const std::string& Destino, int Numero) const {
        auto destinos = Ler();
        destinos[Chave] = {Destino, Numero};
        const fs::path temporario = Arquivo.string() + ".tmp";
        {
            std::ofstream saida(temporario, std::ios::trunc);
            for (const auto& [chave, d] : destinos) {
                saida << chave << " " << d.first << " " << d.second << "\n";
            }
        }
        fs::rename(temporario, Arquivo);
    }
};

// The screen: real waits, but short; every box recorded.
class Tela : public THandleTEFInterface {
public:
    explicit Tela(const fs::path& Mensagens) : fMensagens(Mensagens, std::ios::app) {}
    void Sleep(int Milisegundos) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(Milisegundos, 20)));
    }
    bool IniciarPrograma(const fs::path&, const std::vector<std::string>&) override { return true; }
    void MessageBox(const std::string& Texto) override { Gravar(Texto); }
    bool Question(const std::string& Texto) override {
        Gravar(Texto);
        return false;
    }

private:
    void Gravar(std::string Texto) {
        for (auto& c : Texto) {
            c = c == '\r' || c == '\n' ? ' ' : c;
        }
        fMensagens << Texto << std::endl;
    }
    std::ofstream fMensagens;
};

nlohmann::ordered_json Configuracao(bool MultiplosCartoes) {
    nlohmann::ordered_json tef = nlohmann::ordered_json::object();
    tef["enterprise"] = "loja01";
    tef["gP"] = "gpTefDial";
    tef["gPAuto"] = false;
    tef["multiCards"] = MultiplosCartoes;
    tef["waitSleep"] = 10;
    tef["sTS"] = 3;
    tef["issuer"] = nlohmann::ordered_json::array();
    nlohmann::ordered_json seed;
    seed["config"]["tEF"] = nlohmann::ordered_json::array({tef});
    return seed;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> op{{"--sale", "single"}, {"--key", "V1"}, {"--issue", "ok"},
                                          {"--number", "321"},  {"--kill", ""},  {"--at", "1"}};
    for (int i = 1; i + 1 < argc; i += 2) {
        op[argv[i]] = argv[i + 1];
    }
    if (op["--drive"].empty() || op["--state"].empty()) {
        std::fprintf(stderr, "uso: tef_handler_crash_child --drive D --state D ...\n");
        return 2;
    }
    SetDriveRoot('C', op["--drive"]);
    SetExecutableFolder(op["--state"]);
    const std::string passo = op["--kill"];
    int restantes = std::stoi(op["--at"]);
    auto talvezMorrer = [&](bool Chegou) {
        if (Chegou && !passo.empty() && --restantes == 0) {
            kill(getpid(), SIGKILL);
        }
    };
    if (passo == "GravacaoInteira") {
        GravacoesAteMorrer = restantes;
        IpeTEFDInterno::DefinirGanchoGravacaoInteira(MorrerNaGravacao);
    }
    const Diario diario{fs::path(op["--state"]) / "fates"};
    const std::string venda = op["--sale"];

    TJobService servico(Configuracao(venda == "multi"));
    httplib::Server servidor;
    servidor.Post(".*", [&](const httplib::Request& Pedido, httplib::Response& Resposta) {
        const TStandinReply r = servico.Handle(Pedido.method, Pedido.target, Pedido.body);
        Resposta.status = r.Status;
        Resposta.set_content(r.Body, "application/json");
    });
    const int porta = servidor.bind_to_any_port("127.0.0.1");
    std::thread escuta([&] { servidor.listen_after_bind(); });
    while (!servidor.is_running()) {
        std::this_thread::yield();
    }
    int codigo = 0;
    try {
        THandleTEF handler;
        handler.SetInterface(std::make_shared<Tela>(fs::path(op["--state"]) / "mensagens"));
        handler.ServiceHost = "127.0.0.1";
        handler.ServicePort = porta;
        handler.SaleFate = [&](const std::string& Chave, int& Numero) {
            const auto destinos = diario.Ler();
            const auto d = destinos.find(Chave);
            if (d == destinos.end()) {
                return TSaleFate::Unsettled;
            }
            Numero = d->second.second;
            return d->second.first == "Issued" ? TSaleFate::Issued : TSaleFate::NotIssued;
        };
        handler.CompTEF().OnGravarLog = [&](TIpeTEFDTipo, const std::string& Linha, bool&) {
            talvezMorrer(passo != "fim" && passo != "emitida" && passo != "GravacaoInteira" &&
                         Casa(Linha, passo));
        };
        handler.PrepareTEFConp("loja01");
        if (venda != "none") {
            const std::string chave = op["--key"];
            const int numero = std::stoi(op["--number"]);
            diario.Gravar(chave, "NotIssued", 0);
            if (venda == "multi" &&
                !handler.Payment(40, "loja01", "01", op["--number"], chave).Success) {
                codigo = 4;
            }
            if (codigo == 0 &&
                !handler.Payment(venda == "multi" ? 60 : 100, "loja01", "01", op["--number"], chave)
                     .Success) {
                codigo = 4;
            }
            if (codigo == 0) {
                std::vector<TCardResult> resultados;
                if (op["--issue"] == "ok") {
                    diario.Gravar(chave, "Issued", numero);
                    talvezMorrer(passo == "emitida");
                    resultados = handler.ConfirmSalePayments(chave, numero);
                } else {
                    resultados = handler.UndoSalePayments();
                }
                handler.Interface().MessageBox(CardResultsMessage(resultados));
            }
        }
        talvezMorrer(passo == "fim");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        codigo = 3;
    }
    servidor.stop();
    escuta.join();
    return codigo;
}
