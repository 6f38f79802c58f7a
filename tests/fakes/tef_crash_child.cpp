// Runs a card payment with the TEF_DIAL provider against a running fake client and dies,
// killed for real, right after the approval and before any confirmation.
//
//   tef_crash_child <drive C folder> <backup folder> single|multi
//
// single: one approved payment of 100,00 left unconfirmed.
// multi: multiple cards; 40,00 approved, then 60,00, whose start confirms the first (its
// backup file is saved again as confirmed); it dies after the second approval.
#include "IpeTEFD.h"
#include "IpeTEFDClass.h"
#include "platform/Paths.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "uso: tef_crash_child <drive> <backup> single|multi\n");
        return 2;
    }
    SetDriveRoot('C', argv[1]);
    const std::string modo = argv[3];
    try {
        TIpeTEFD tef;
        tef.SetPathBackup(argv[2]);
        tef.SetEsperaSleep(10);
        tef.SetAutoFinalizarCupom(false);
        tef.SetMultiplosCartoes(modo == "multi");
        tef.OnExibeMsg = [](TIpeTEFDOperacaoMensagem, const std::string&, TModalResult& r) {
            r = mrYes;
        };
        tef.OnComandaECF = [](TIpeTEFDOperacaoECF, TIpeTEFDResp&, int& r) { r = 1; };
        tef.OnComandaECFAbreVinculado = [](const std::string&, const std::string&, double, int& r) {
            r = 1;
        };
        tef.OnComandaECFImprimeVia = [](TIpeTEFDTipoRelatorio, int, const std::vector<std::string>&,
                                        int& r) { r = 1; };
        tef.OnInfoECF = [](TIpeTEFDInfoECF op, std::string& r) {
            r = op == ineEstadoECF ? "P" : op == ineSubTotal ? "100,00" : "0";
        };
        tef.Inicializar(gpTefDial);
        if (modo == "multi" && !tef.CRT(40, "01", "123")) {
            return 4;
        }
        if (!tef.CRT(modo == "multi" ? 60 : 100, "01", "123")) {
            return 4;
        }
        kill(getpid(), SIGKILL);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
