// TIpeTEFDClass: the responses a previous run left, settled when the provider starts.
#include "IpeTEFDClass.h"
#include "IpeTEFDClassInterno.h"

#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <filesystem>
#include <typeinfo>

namespace fs = std::filesystem;

using namespace IpeTEFDInterno;

// Chooses between confirming and cancelling what is pending. The printer is asked only when the
// caller wants it and no OnDestinoTransacao handler is set; states N, O, P and V lead to
// cancelling, every other state to confirming and reprinting.
void TIpeTEFDClass::VerificarTransacoesPendentesClass(bool aVerificarCupom) {
    // The fate of the sale decides, not the printer state: a free printer does not mean that
    // the sale issued its document.
    if (aVerificarCupom && !Owner().OnDestinoTransacao) {
        const char estado = Owner().EstadoECF();
        Owner().SetGPAtual(fpTipo);
        if (estado != 'N' && estado != 'O' && estado != 'P' && estado != 'V') {
            ConfirmarEReimprimirTransacoesPendentes();
            return;
        }
    }
    CancelarTransacoesPendentesClass();
}

// Confirms each backup as final, except those already marked for undoing or cancellation, which
// are finished that way. A backup is deleted only after its settlement returned, so an exception
// leaves it and the ones after it for another attempt.
void TIpeTEFDClass::ConfirmarEReimprimirTransacoesPendentes() {
    TIpeTEFD& dono = Owner();
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    pendentes.Clear();
    // The response file joins as a backup file of its own (or goes, when one stands for it).
    GuardarRespostaDeixada();
    std::string nsus;
    bool algumArquivo = false;
    for (const auto& arquivo : ArquivosBackup()) {
        if (!ArquivoTEFExiste(arquivo)) {
            continue;
        }
        algumArquivo = true;
        fpResp->LeArquivo(arquivo);
        auto resposta = CriarResposta(fpTipo);
        resposta->Assign(*fpResp);
        resposta->SetArqBackup(arquivo);
        if (resposta->LiquidacaoEmCurso() == "NCN") {
            DesfazerResposta(*resposta); // the undoing was decided before the crash
            continue;
        }
        if (resposta->LiquidacaoEmCurso() == "CNC") {
            CancelarResposta(*resposta); // so was the cancellation
            continue;
        }
        if (resposta->LiquidacaoEmCurso() == "CNF") {
            TerminarConfirmacao(*resposta, true);
        } else if (!resposta->CNFEnviado()) {
            ConfirmarResposta(*resposta, true); // never a second time
        }
        // Copied before the move below, after which resposta no longer holds an object.
        const std::string nsu = Trim(resposta->NSU());
        pendentes.Add(std::move(resposta));
        if (!nsu.empty()) {
            nsus += "NSU: " + nsu + "\r\n";
        }
        ApagarArquivo(arquivo);
    }
    if (dono.OnDepoisConfirmarTransacoes && !pendentes.Vazia()) {
        // The list is cleared right after this call, so a handler must copy what it wants to keep.
        dono.OnDepoisConfirmarTransacoes(pendentes);
    }
    pendentes.Clear();
    if (algumArquivo) {
        dono.DoExibeMsg(opmOK, "Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n" +
                                   nsus + "\r\n(Para Cielo utilizar os 6 últimos dígitos.)");
    }
}

// Compares by linked document alone when Tratada is not exactly a TIpeTEFDRespTXT and the provider
// is not gpVeSPague; otherwise network, NSU, finalization and total must all agree. Only the class
// of the first argument is looked at, so the order of the arguments matters.
bool TIpeTEFDClass::MesmaTransacao(TIpeTEFDResp& Tratada, TIpeTEFDResp& Nova) const {
    if (typeid(Tratada) != typeid(TIpeTEFDRespTXT) && fpTipo != gpVeSPague) {
        return Tratada.DocumentoVinculado() == Nova.DocumentoVinculado();
    }
    return Tratada.Rede() == Nova.Rede() && Tratada.NSU() == Nova.NSU() &&
           Tratada.Finalizacao() == Nova.Finalizacao() && Tratada.ValorTotal() == Nova.ValorTotal();
}

void TIpeTEFDClass::CancelarTransacoesPendentesClass() {
    TIpeTEFD& dono = Owner();
    GravaLog(fName + " CancelarTransacoesPendentesClass ");
    // The response file joins as a backup file of its own, so that settling it is marked too.
    GuardarRespostaDeixada();
    std::vector<std::string> arquivos = ArquivosBackup();

    // Unconfirmed and administrative responses first.
    int inferior = 0;
    // Signed on purpose: an empty list gives -1 and skips the loop, where an unsigned value would
    // wrap around.
    int superior = static_cast<int>(arquivos.size()) - 1;
    // Entries below inferior are unconfirmed or administrative, entries above superior are
    // confirmed payments, and each pass closes the gap by one. With A confirmed, B unconfirmed and
    // C confirmed: C stays last, B is swapped with A, and the order becomes B, A, C.
    while (superior > inferior) {
        auto resposta = CriarResposta(fpTipo);
        resposta->LeArquivo(arquivos[static_cast<size_t>(superior)]);
        if (!ItemNaLista(resposta->Header(), "CNC,ADM", ',') && resposta->CNFEnviado()) {
            --superior;
        } else {
            std::swap(arquivos[static_cast<size_t>(superior)],
                      arquivos[static_cast<size_t>(inferior)]);
            ++inferior;
        }
    }

    TIpeTEFDRespostasPendentes tratadas;
    // Every path through the body erases the front entry, which is what ends the loop. An
    // exception leaves the current backup file, if not yet deleted, to a later start.
    while (!arquivos.empty()) {
        const std::string arquivo = arquivos.front();
        if (!ArquivoTEFExiste(arquivo)) {
            arquivos.erase(arquivos.begin());
            continue;
        }
        fpResp->LeArquivo(arquivo);
        fpResp->SetArqBackup(arquivo);
        bool duplicada = false;
        for (const auto& tratada : tratadas) {
            duplicada = duplicada || MesmaTransacao(*tratada, *fpResp);
        }
        // An earlier entry already stood for this transaction, so the file goes without a second
        // request to the client.
        if (duplicada) {
            ApagarArquivo(arquivo);
            arquivos.erase(arquivos.begin());
            continue;
        }
        // A copy of its own is needed because CancelarResposta overwrites fpResp, and because
        // tratadas takes ownership of it later.
        auto nova = CriarResposta(fpTipo);
        nova->Assign(*fpResp);
        nova->SetArqBackup(arquivo);
        if (dono.OnAntesCancelarTransacao) {
            dono.OnAntesCancelarTransacao(*nova);
        }
        if (dono.OnDestinoTransacao) {
            // False keeps the file for a later start or means it was already moved aside. The
            // response joins tratadas either way, so a duplicate later in the list is still
            // recognised.
            if (LiquidarPorDestino(*nova)) {
                ApagarArquivo(arquivo);
            }
            arquivos.erase(arquivos.begin());
            tratadas.Add(std::move(nova));
            continue;
        }
        if (nova->LiquidacaoEmCurso() == "CNF") {
            // A confirmation under way is finished, never turned into an undo.
            TerminarConfirmacao(*nova, nova->ConfirmacaoFinal());
            fpResp->Assign(*nova);
        }
        // TerminarConfirmacao has set CNFEnviado by now, so an interrupted final confirmation ends
        // here. A CRT confirmed but not final goes on to a CNC, while an unconfirmed response or a
        // CHQ goes to an NCN.
        if (nova->CNFEnviado() && nova->ConfirmacaoFinal()) {
            // Confirmed when the sale was settled: nothing is left to cancel.
        } else if (nova->CNFEnviado() && nova->Header() != "CHQ") {
            CancelarResposta(*nova);
        } else {
            DesfazerResposta(*nova);
        }
        // The confirmed branch above leaves its file, and this removes it; the other two have
        // already deleted theirs.
        ApagarArquivo(arquivo);
        arquivos.erase(arquivos.begin());
        tratadas.Add(std::move(nova));
    }
    if (dono.OnDepoisCancelarTransacoes) {
        dono.OnDepoisCancelarTransacoes(tratadas);
    }
    if (fpTipo == gpTefAuttar && !tratadas.Vazia()) {
        dono.DoExibeMsg(opmOK, "Transação TEF não Efetuada Reter o Cupom Fiscal!");
    }
}

// Confirms the current provider's pending payments that have no confirmation yet; other providers
// and administrative responses are skipped.
void TIpeTEFDClass::ConfirmarTransacoesAnteriores() {
    TIpeTEFD& dono = Owner();
    GravaLog("ConfirmarTransacoesAnteriores");
    for (const auto& resposta : dono.RespostasPendentes()) {
        if (resposta->CNFEnviado() || resposta->TipoGP() != dono.GPAtual() ||
            !ItemNaLista(resposta->Header(), "CRT,CHQ", ',')) {
            continue;
        }
        // Not final: a backup confirmed this way can still be cancelled by
        // CancelarTransacoesPendentesClass if the sale is never completed.
        ConfirmarResposta(*resposta, false);
        ApagarArquivo(resposta->ArqRespPendente());
    }
}

void TIpeTEFDClass::AvisarLiquidacao(const TIpeTEFDResp& Resposta, TIpeTEFDDesfecho Desfecho,
                                     const std::string& Motivo) {
    GravaLog(fName + " Liquidacao na inicializacao: " + Resposta.Header() +
             " NSU: " + Resposta.NSU() + " desfecho " + IntToStr(static_cast<int>(Desfecho)) +
             (Motivo.empty() ? "" : ": " + Motivo));
    if (Owner().OnTransacaoLiquidada) {
        Owner().OnTransacaoLiquidada({fpTipo, Resposta.Rede(), Resposta.NSU(),
                                      Resposta.ChaveVenda(), Resposta.NumeroNFCe(),
                                      Resposta.ValorTotal(), Desfecho, Motivo});
    }
}

// Settles one backup according to the fate of its sale and reports the outcome. True tells the
// caller to delete the file; false means it must stay or has already been renamed. The caller has
// to make sure OnDestinoTransacao is set, since it is called here without a check.
bool TIpeTEFDClass::LiquidarPorDestino(TIpeTEFDResp& Resposta) {
    const std::string emCurso = Resposta.LiquidacaoEmCurso();
    const bool pagamento = ItemNaLista(Resposta.Header(), "CRT,CHQ", ',');
    TIpeTEFDDestino destino = dtDesfazer;
    // The order of these tests is the rule: an undo or cancellation already begun wins, then proof
    // that the document was issued, and only then is the handler asked. An administrative response
    // without any of these keeps the initial dtDesfazer.
    if (emCurso == "NCN" || emCurso == "CNC") {
        destino = dtDesfazer; // decided before the crash
    } else if (Resposta.NumeroNFCe() > 0 ||
               (Resposta.CNFEnviado() && Resposta.ConfirmacaoFinal())) {
        destino = dtConfirmar; // its document was issued
    } else if (pagamento) {
        destino = Owner().OnDestinoTransacao(Resposta);
    } else if (emCurso == "CNF") {
        destino = dtConfirmar; // an administrative receipt printed
    }
    try {
        switch (destino) {
        case dtManter:
            AvisarLiquidacao(Resposta, TIpeTEFDDesfecho::Mantida);
            return false;
        case dtConfirmar:
            if (emCurso == "CNF") {
                // A response already confirmed and not marked needs no request and is only
                // reported.
                TerminarConfirmacao(Resposta, true);
            } else if (!Resposta.CNFEnviado()) {
                ConfirmarResposta(Resposta, true);
            }
            AvisarLiquidacao(Resposta, TIpeTEFDDesfecho::Confirmada);
            return true;
        case dtDesfazer:
            break;
        }
        // A confirmed CRT needs a CNC, but a confirmed CHQ and any unconfirmed response take an
        // NCN. A mark from before the crash overrides this, so the same kind of request is
        // repeated.
        const bool cancelar = emCurso == "CNC" || (emCurso != "NCN" && Resposta.CNFEnviado() &&
                                                   Resposta.Header() != "CHQ");
        const std::string motivo = cancelar ? MotivoSemCancelar() : MotivoSemDesfazer();
        if (!motivo.empty()) {
            // Thrown before the backup is marked or any request is sent.
            throw EIpeTEFDNaoRevertida(motivo);
        }
        if (cancelar) {
            CancelarResposta(Resposta);
        } else {
            DesfazerResposta(Resposta);
        }
        AvisarLiquidacao(Resposta,
                         cancelar ? TIpeTEFDDesfecho::Cancelada : TIpeTEFDDesfecho::Desfeita);
        return true;
    } catch (const EIpeTEFDGPNaoResponde& e) {
        // The client was not there: the same settlement is tried at the next start.
        AvisarLiquidacao(Resposta,
                         destino == dtConfirmar ? TIpeTEFDDesfecho::ConfirmacaoPendente
                                                : TIpeTEFDDesfecho::Pendente,
                         e.what());
        return false;
    } catch (const EIpeTEFDErro& e) {
        // A failed confirmation is never put aside: the sale stands, so its backup stays listed
        // and is tried again.
        if (destino == dtConfirmar) {
            AvisarLiquidacao(Resposta, TIpeTEFDDesfecho::ConfirmacaoPendente, e.what());
            return false;
        }
        // Refused: kept aside as a record, out of the next starts' way, and reported once.
        try {
            GuardarNaoRevertida(Resposta);
        } catch (const EIpeTEFDArquivo&) {
            // The record could not be moved, so the backup is still in the list and the outcome is
            // reported as pending, not as final.
            AvisarLiquidacao(Resposta, TIpeTEFDDesfecho::Pendente, e.what());
            return false;
        }
        AvisarLiquidacao(Resposta, TIpeTEFDDesfecho::NaoRevertida, e.what());
        return false;
    }
}
