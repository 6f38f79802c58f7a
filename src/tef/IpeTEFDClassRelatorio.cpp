// TIpeTEFDClass: the receipts of administrative and other non-payment responses.
#include "IpeTEFDClass.h"

#include "platform/Clock.h"
#include "platform/StrUtils.h"

// Makes one printing attempt and reports failure only by exception, so the caller's retry loop
// depends on EIpeTEFDECF. With no copy to print, no report is opened and the result is still true.
bool TIpeTEFDClass::ImprimirRelatorioUmaVez() {
    TIpeTEFD& dono = Owner();
    dono.LiberarECF(TIpeTEFDCupomAberto::Cancelar);
    // Started before printing, so printing time counts towards the minimum display time: 3 seconds
    // of printing leave about 2 of waiting.
    const TDateTime inicio = Now();
    bool mensagens = false;
    auto removerMensagens = [&]() {
        if (mensagens) {
            // A report's texts stay at least 5 seconds, whatever EsperaMinimaMensagemFinal says.
            while (SegundosEntreTEF(Now(), inicio) < 5) {
                dono.Ambiente().Sleep(dono.EsperaSleep());
                dono.Ambiente().ProcessarMensagens();
            }
            dono.DoExibeMsg(opmRemoverMsgOperador, "");
            dono.DoExibeMsg(opmRemoverMsgCliente, "");
        }
    };
    try {
        if (!fpResp->TextoEspecialOperador().empty()) {
            dono.DoExibeMsg(opmExibirMsgOperador, fpResp->TextoEspecialOperador());
            mensagens = true;
        }
        if (!fpResp->TextoEspecialCliente().empty()) {
            dono.DoExibeMsg(opmExibirMsgCliente, fpResp->TextoEspecialCliente());
            mensagens = true;
        }
        bool aberto = false;
        for (int via = 1; via <= fpNumVias; ++via) {
            // Copy 1 uses the first image and any higher number the second, so fpNumVias of 3
            // prints the second image twice.
            const auto& imagem =
                via == 1 ? fpResp->ImagemComprovante1aVia() : fpResp->ImagemComprovante2aVia();
            if (imagem.empty()) {
                continue;
            }
            if (!aberto) {
                dono.ComandarECF(opeAbreGerencial);
                aberto = true;
            } else {
                if (via != 1) {
                    dono.ComandarECF(opePulaLinhas);
                }
                // Shown only between copies of the same open report, before the next copy is
                // printed.
                dono.DoExibeMsg(opmDestaqueVia, "Destaque a " + IntToStr(via) + "ª Via");
            }
            dono.ECFImprimeVia(trGerencial, via, imagem);
        }
        if (aberto) {
            dono.ComandarECF(opeFechaGerencial);
        }
    } catch (...) {
        removerMensagens();
        throw;
    }
    removerMensagens();
    return true;
}

// Prints until it succeeds or the operator gives up, then settles the transaction: confirmed if
// printed, undone if not.
void TIpeTEFDClass::ImprimirRelatorio() {
    VerificarIniciouRequisicao();
    if (fpResp->QtdLinhasComprovante() < 1) {
        return;
    }
    TIpeTEFD& dono = Owner();
    GravaLog(fName + " ImprimirRelatorio: " + fpReq->Header());
    if (fpSalvarArquivoBackup) {
        std::string backup;
        CopiarResposta(backup);
    }
    const std::string backup = fpResp->ArqBackup();
    bool impresso = false;
    dono.BloquearMouseTeclado(true);
    try {
        while (!impresso) {
            try {
                // Only EIpeTEFDECF leads to the retry question; any other exception reaches the
                // outer handler, which releases mouse and keyboard before passing it on.
                impresso = ImprimirRelatorioUmaVez();
            } catch (const EIpeTEFDECF&) {
            }
            if (!impresso && dono.DoExibeMsg(opmYesNo, MsgErroImpressaoTEF) != mrYes) {
                break;
            }
        }
        // Without a backup file there is nothing to settle. The work is done on a copy, leaving
        // fpResp itself unchanged.
        if (ArquivoTEFExiste(backup)) {
            // A settlement that fails keeps its backup file, which the next start finishes.
            auto resposta = CriarResposta(fpTipo);
            resposta->Assign(*fpResp);
            try {
                if (impresso) {
                    ConfirmarResposta(*resposta, true);
                    ApagarArquivo(backup);
                } else {
                    DesfazerResposta(*resposta);
                }
            } catch (const std::exception& e) {
                GravaLog(fName + " ImprimirRelatorio: " + e.what());
                // The receipt is already on paper but the confirmation was not marked as sent, so
                // the operator is given the NSU.
                if (impresso && !resposta->CNFEnviado()) {
                    dono.DoExibeMsg(
                        opmOK, MsgConfirmacaoPendenteTEF("NSU: " + Trim(resposta->NSU()) + "\r\n"));
                }
            }
        }
    } catch (...) {
        dono.BloquearMouseTeclado(false);
        throw;
    }
    dono.BloquearMouseTeclado(false);
    // Thrown only after the undo attempt and the release of the input devices.
    if (!impresso) {
        throw EIpeTEFDECF("Impressão de Relatório Falhou");
    }
}
