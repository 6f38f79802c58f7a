// A point of sale that starts the TEF component with the TEF_DIAL provider against a running
// fake client, sells, and dies for real (SIGKILL) at a chosen step.
//
//   tef_crash_child --drive D --backup D --state D [--sale none|single|multi]
//                   [--confirm-before 0|1] [--auto-finish 0|1] [--kill STEP] [--at N]
//
// sale: single pays 100,00 with one card; multi pays 40,00 and 60,00 with multiple cards;
// none only starts the component (which settles what an earlier run left).
// STEP: the N-th log line of the component holding every "*"-separated part of STEP in order,
// "ImprimeVia" (the N-th receipt copy, once printed), "GravacaoInteira" (halfway through the
// N-th whole write of a backup file), "fim" (after the sale).
// The fiscal printer is a file in the state folder ("P 100.00": state and amount due), so that
// the next run sees the coupon as this one left it; every message shown to the operator is
// appended to "mensagens" there, one per line.
#include "IpeTEFD.h"
#include "IpeTEFDClass.h"
#include "IpeTEFDInterno.h"
#include "platform/Paths.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Ecf {
    std::string Arquivo;
    char Estado = 'L';
    double Devido = 0;

    void Ler() {
        std::ifstream entrada(Arquivo);
        std::string estado;
        if (entrada >> estado >> Devido) {
            Estado = estado[0];
        }
    }
    void Gravar() const {
        std::ofstream saida(Arquivo, std::ios::trunc);
        saida << Estado << " " << Devido << "\n";
        saida.flush();
    }
};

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

std::string Texto(double Valor) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", Valor);
    std::string texto = buffer;
    texto[texto.find('.')] = ',';
    return texto;
}

int GravacoesAteMorrer = 0;

// Only the writes of backup files count.
void MorrerNaGravacao(const std::string& Temporario) {
    if (Temporario.find(".tef.tmp.") != std::string::npos && --GravacoesAteMorrer == 0) {
        kill(getpid(), SIGKILL);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> op{{"--sale", "single"},
                                          {"--confirm-before", "0"},
                                          {"--auto-finish", "1"},
                                          {"--kill", ""},
                                          {"--at", "1"}};
    for (int i = 1; i + 1 < argc; i += 2) {
        op[argv[i]] = argv[i + 1];
    }
    if (op["--drive"].empty() || op["--backup"].empty() || op["--state"].empty()) {
        std::fprintf(stderr, "uso: tef_crash_child --drive D --backup D --state D ...\n");
        return 2;
    }
    SetDriveRoot('C', op["--drive"]);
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
    Ecf ecf{op["--state"] + "/ecf"};
    ecf.Ler();
    std::ofstream mensagens(op["--state"] + "/mensagens", std::ios::app);
    try {
        TIpeTEFD tef;
        tef.SetPathBackup(op["--backup"]);
        tef.SetEsperaSleep(10);
        tef.SetEsperaSTS(3);
        tef.SetAutoFinalizarCupom(op["--auto-finish"] == "1");
        tef.SetMultiplosCartoes(op["--sale"] == "multi");
        tef.ConfirmarAntesDosComprovantes = op["--confirm-before"] == "1";
        tef.OnGravarLog = [&](TIpeTEFDTipo, const std::string& Linha, bool&) {
            talvezMorrer(passo != "ImprimeVia" && passo != "fim" && passo != "GravacaoInteira" &&
                         Casa(Linha, passo));
        };
        tef.OnExibeMsg = [&](TIpeTEFDOperacaoMensagem Operacao, const std::string& Mensagem,
                             TModalResult& r) {
            if (Operacao == opmOK || Operacao == opmYesNo) {
                std::string linha = Mensagem;
                for (auto& c : linha) {
                    c = c == '\r' || c == '\n' ? ' ' : c;
                }
                mensagens << linha << std::endl;
            }
            r = Operacao == opmYesNo ? mrNo : mrOk;
        };
        tef.OnComandaECF = [&](TIpeTEFDOperacaoECF Operacao, TIpeTEFDResp&, int& r) {
            if (Operacao == opeFechaCupom || Operacao == opeCancelaCupom) {
                ecf.Estado = 'L';
                ecf.Devido = 0;
                ecf.Gravar();
            }
            r = 1;
        };
        tef.OnComandaECFPagamento = [&](const std::string&, double Valor, int& r) {
            ecf.Devido -= Valor;
            ecf.Gravar();
            r = 1;
        };
        tef.OnComandaECFAbreVinculado = [](const std::string&, const std::string&, double, int& r) {
            r = 1;
        };
        tef.OnComandaECFImprimeVia = [&](TIpeTEFDTipoRelatorio, int,
                                         const std::vector<std::string>&, int& r) {
            r = 1;
            talvezMorrer(passo == "ImprimeVia");
        };
        tef.OnInfoECF = [&](TIpeTEFDInfoECF Operacao, std::string& r) {
            r = Operacao == ineEstadoECF  ? std::string(1, ecf.Estado)
                : Operacao == ineSubTotal ? Texto(ecf.Devido)
                                          : "0";
        };
        tef.Inicializar(gpTefDial);
        const std::string venda = op["--sale"];
        if (venda != "none") {
            ecf.Estado = 'P';
            ecf.Devido = 100;
            ecf.Gravar();
            if (venda == "multi" && !tef.CRT(40, "01", "123")) {
                return 4;
            }
            if (!tef.CRT(venda == "multi" ? 60 : 100, "01", "123")) {
                return 4;
            }
        }
        talvezMorrer(passo == "fim");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
