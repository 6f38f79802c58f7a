// TIpeTEFDClass: the backup files of approved responses and their settlement (confirmation,
// undoing, cancellation), also when a crash cut one short.
#include "IpeTEFDClass.h"
#include "IpeTEFDClassInterno.h"

#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

using namespace IpeTEFDInterno;

namespace {

// Points at the response whose settling request is under way while it runs.
class TLiquidacaoEmCurso {
public:
    // Keeps the pointer's earlier value, so that a settlement started inside another one gives the
    // pointer back to the outer one instead of clearing it.
    TLiquidacaoEmCurso(TIpeTEFDResp*& Ponteiro, TIpeTEFDResp* Resposta)
        : fPonteiro(Ponteiro), fAnterior(Ponteiro) {
        fPonteiro = Resposta;
    }
    // Runs on an exception too: when CNF, NCN or CNC throws, the field does not go on pointing at
    // a response that its caller may be about to destroy.
    ~TLiquidacaoEmCurso() { fPonteiro = fAnterior; }
    TLiquidacaoEmCurso(const TLiquidacaoEmCurso&) = delete;
    TLiquidacaoEmCurso& operator=(const TLiquidacaoEmCurso&) = delete;

private:
    TIpeTEFDResp*& fPonteiro;
    TIpeTEFDResp* fAnterior;
};

// A counter of at least three digits: "001", "999", "1000".
std::string ContadorTEF(int Contador) {
    const std::string digitos = IntToStr(Contador);
    // Padding fills up to three digits and never cuts: 7 gives "007", 1000 stays "1000".
    return digitos.size() >= 3 ? digitos : PadLeft(digitos, 3, '0');
}

// Whether an exchange file holds a request of that header for that transaction.
bool RequisicaoDe(const std::string& Arquivo, const std::string& Header, const std::string& NSU) {
    // A missing or unreadable file answers false, just like one that holds another request; the
    // caller then takes the request as gone from that path.
    if (!ArquivoTEFExiste(Arquivo)) {
        return false;
    }
    TIpeTEFDArquivo conteudo;
    try {
        conteudo.LeArquivo(Arquivo);
    } catch (const EIpeTEFDArquivo&) {
        return false;
    }
    return conteudo.ValorCampo(0, 0) == Header && Trim(conteudo.ValorCampo(12, 0)) == Trim(NSU);
}

} // namespace

// Tries 001, 002 and so on and returns the first name without a file, so gaps are filled: with 001
// and 003 present the result is 002. The name is tested, not reserved, so a caller has to create
// the file before asking for another. Names given a ".txt" extension stay out of ArquivosBackup,
// which lists ".tef" files.
std::string TIpeTEFDClass::NovoArquivoBackup(const std::string& Meio,
                                             const std::string& Extensao) const {
    const fs::path pasta = CaminhoArquivoTEF(Owner().PathBackup());
    for (int contador = 1;; ++contador) {
        const std::string arquivo =
            (pasta / ("Ipe_" + fName + "_" + Meio + ContadorTEF(contador) + Extensao)).string();
        if (!ArquivoTEFExiste(arquivo)) {
            return arquivo;
        }
    }
}

void TIpeTEFDClass::CopiarResposta(std::string& ArqBackup) {
    const std::string arquivo = NovoArquivoBackup();
    GravaLog(fName + " CopiarResposta: " + fpReq->Header() + " - " + IntToStr(fpReq->ID()) +
             " Arq: " + arquivo);
    // The sale key goes only on payment responses (CRT, CHQ), and before the content is written. A
    // response without a header is judged by the header of its request.
    if (!Owner().ChaveVendaEmCurso.empty() &&
        ItemNaLista(fpResp->Header().empty() ? fpReq->Header() : fpResp->Header(), "CRT,CHQ",
                    ',')) {
        fpResp->SetChaveVenda(Owner().ChaveVendaEmCurso);
    }
    fpResp->Conteudo().GravarArquivoInteiro(arquivo);
    // Set after the write, so that a write that throws does not leave the response pointing at a
    // file that was never completed.
    fpResp->SetArqBackup(arquivo);
    ArqBackup = arquivo;
}

// Moves an exchange file into the backup folder under a ".txt" name, which keeps it for people to
// read but out of the recovery loops. Returns the new path, and throws when the file could be
// neither renamed nor copied, with the source still in place.
std::string TIpeTEFDClass::PorDeLado(const std::string& Arquivo, const std::string& Motivo) {
    const std::string destino = NovoArquivoBackup("invalido_", ".txt");
    std::error_code ec;
    fs::rename(CaminhoArquivoTEF(Arquivo), destino, ec);
    if (ec) {
        // Another file system: copied, then removed; never removed uncopied.
        ec.clear();
        fs::copy_file(CaminhoArquivoTEF(Arquivo), destino, ec);
        if (ec) {
            throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + destino);
        }
        ApagarArquivo(Arquivo);
    }
    GravaLog(fName + " " + Motivo + ", guardado em: " + destino);
    Owner().DoExibeMsg(opmOK, Motivo + "\r\nArquivo guardado em:\r\n" + destino);
    return destino;
}

void TIpeTEFDClass::PorDeLadoGrande(const std::string& Arquivo) {
    PorDeLado(Arquivo, "Arquivo do Gerenciador Padrão " + fName +
                           " maior que 1 MB: não foi lido e foi guardado como ilegível.");
}

// Turns a left response file into a backup file and returns its path. An empty result means there
// is nothing new to settle: no file, an unreadable one, one put aside, one that needs no
// settlement, or one that already has a backup. A non-empty Motivo is shown to the operator
// whenever the file is kept, and makes a response that needs no settlement be put aside instead of
// deleted.
std::string TIpeTEFDClass::GuardarRespostaDeixada(const std::string& Motivo) {
    if (!ArquivoTEFExiste(fArqResp)) {
        return {};
    }
    auto deixada = CriarResposta(fpTipo);
    try {
        deixada->LeArquivo(fArqResp);
    } catch (const EIpeTEFDArquivoGrande&) {
        PorDeLadoGrande(fArqResp);
        return {};
    } catch (const EIpeTEFDArquivo&) {
        return {};
    }
    const TIpeTEFDArquivo& conteudo = deixada->Conteudo();
    // Without its trailer or with a malformed line the content may be cut short, so it is kept
    // aside rather than settled on partial data.
    if (!TemTrailerTEF(conteudo) || !LinhasBemFormadasTEF(conteudo)) {
        PorDeLado(fArqResp,
                  Motivo.empty() ? "Resposta inválida do Gerenciador Padrão " + fName : Motivo);
        return {};
    }
    const std::string header = deixada->Header();
    if (!deixada->TransacaoAprovada() || ItemNaLista(header, "ATV|CNF|NCN", '|')) {
        // Nothing to settle; a response that answered nothing asked for is still shown.
        if (Motivo.empty()) {
            ApagarArquivo(fArqResp);
        } else {
            PorDeLado(fArqResp, Motivo);
        }
        return {};
    }
    // A crash after the backup was written and before the response file was removed leaves both.
    // Without this search the same transaction would get a second backup and be settled twice.
    for (const auto& arquivo : ArquivosBackup()) {
        auto backup = CriarResposta(fpTipo);
        try {
            backup->LeArquivo(arquivo);
        } catch (const EIpeTEFDArquivo&) {
            continue;
        }
        if (MesmaTransacao(*backup, *deixada)) {
            ApagarArquivo(fArqResp); // its backup file stands for it
            return {};
        }
    }
    const std::string arquivo = NovoArquivoBackup();
    GravaLog(fName + " Resposta deixada: " + header + " - " + IntToStr(deixada->ID()) +
             " Arq: " + arquivo);
    // Written first, deleted second: a crash in between leaves a duplicate, which the search above
    // resolves on the next call, whereas the other order could lose the transaction.
    deixada->Conteudo().GravarArquivoInteiro(arquivo);
    ApagarArquivo(fArqResp);
    if (!Motivo.empty()) {
        Owner().DoExibeMsg(opmOK, Motivo + "\r\nArquivo guardado em:\r\n" + arquivo);
    }
    return arquivo;
}

// Clears what an earlier exchange left at the status and response paths. An approved response that
// nobody in this run knows gets a backup file and is undone at once.
void TIpeTEFDClass::AcertarArquivosDeixados() {
    if (ArquivoTEFExiste(fArqSTS)) {
        GravaLog(fName + " Status deixado desprezado: " + fArqSTS);
        ApagarArquivo(fArqSTS); // a status carries no transaction
    }
    if (!ArquivoTEFExiste(fArqResp)) {
        return;
    }
    // The answer in hand, or the file of a pending response, is no leftover.
    auto deixada = CriarResposta(fpTipo);
    try {
        deixada->LeArquivo(fArqResp);
    } catch (const EIpeTEFDArquivoGrande&) {
        PorDeLadoGrande(fArqResp);
        return;
    } catch (const EIpeTEFDArquivo&) {
        return;
    }
    // Known means the same header and ID as the response in hand, or the same transaction as a
    // pending one. Such a file is left where it is.
    bool conhecida = !fpResp->Header().empty() && fpResp->Header() == deixada->Header() &&
                     fpResp->ID() == deixada->ID();
    for (const auto& pendente : Owner().RespostasPendentes()) {
        conhecida = conhecida || MesmaTransacao(*pendente, *deixada);
    }
    if (conhecida) {
        return;
    }
    const std::string backup = GuardarRespostaDeixada();
    if (backup.empty()) {
        return;
    }
    auto resposta = CriarResposta(fpTipo);
    // Read back from the backup, so that the undo marks and finally deletes that file; if the NCN
    // throws, the marked backup remains for the next recovery.
    resposta->LeArquivo(backup);
    resposta->SetArqBackup(backup);
    DesfazerResposta(*resposta);
}

// Decides what became of settlements that were marked as delivered when the run ended. The request
// files are the evidence: a request still waiting was not taken by the client and goes back to not
// delivered, while one that is gone is treated as received and its outcome is recorded without
// sending it again.
void TIpeTEFDClass::ResolverLiquidacoesInterrompidas() {
    for (const auto& arquivo : ArquivosBackup()) {
        auto resposta = CriarResposta(fpTipo);
        try {
            resposta->LeArquivo(arquivo);
        } catch (const EIpeTEFDArquivo&) {
            continue;
        }
        const std::string header = resposta->LiquidacaoEmCurso();
        if (header.empty() || !resposta->LiquidacaoEntregue()) {
            continue;
        }
        resposta->SetArqBackup(arquivo);
        const bool naoEnviada = RequisicaoDe(fArqTmp, header, resposta->NSU());
        // RetirarArquivoTEF has to be the one that removed the file. If the client takes the
        // request between the check and the removal, it returns false and the settlement counts as
        // delivered.
        const bool naoTomada = naoEnviada || (RequisicaoDe(fArqReq, header, resposta->NSU()) &&
                                              RetirarArquivoTEF(fArqReq));
        GravaLog(fName + " Liquidacao interrompida: " + header + " NSU: " + resposta->NSU() +
                 (naoTomada ? " não entregue" : " entregue"));
        if (naoTomada) {
            // The header stays and only the delivered flag falls, so the later recovery still
            // knows which settlement to send.
            resposta->SetLiquidacaoEmCurso(header, false);
            resposta->GravarBackup();
        } else if (header == "NCN") {
            ApagarArquivo(arquivo);
            AvisarTransacaoDesfeitaTEF(Owner(), fpTipo, resposta->Rede(), resposta->NSU(),
                                       resposta->ValorTotal());
            AvisarLiquidacao(*resposta, TIpeTEFDDesfecho::Desfeita);
        } else if (header == "CNC") {
            // The client has the cancellation: it is not sent again, and its answer, when
            // already there, is confirmed rather than undone, so that the cancellation stands.
            ApagarArquivo(arquivo);
            ConfirmarCancelamentoDeixado(resposta->NSU());
            AvisarLiquidacao(*resposta, TIpeTEFDDesfecho::Cancelada);
        } else {
            resposta->SetLiquidacaoEmCurso("", false);
            resposta->SetCNFEnviado(true);
            resposta->GravarBackup();
        }
    }
}

// Saves the intended settlement to the backup before any request goes out, so that a crash during
// the exchange shows what had been decided. The delivered flag starts false when there is a
// request file path and true when that path is empty.
void TIpeTEFDClass::MarcarLiquidacao(TIpeTEFDResp& Resposta, const std::string& Header) {
    Resposta.SetLiquidacaoEmCurso(Header, fArqReq.empty());
    Resposta.GravarBackup();
}

// Marks, sends, then records the confirmation. If CNF throws, the last three lines are skipped and
// the "CNF" mark stays on disk, where the recovery finds it and calls TerminarConfirmacao. Final
// is set before the mark, so both reach the file in one write.
void TIpeTEFDClass::ConfirmarResposta(TIpeTEFDResp& Resposta, bool Final) {
    if (Final) {
        Resposta.SetConfirmacaoFinal(true);
    }
    MarcarLiquidacao(Resposta, "CNF");
    {
        TLiquidacaoEmCurso emCurso(fpRespostaEmLiquidacao, &Resposta);
        CNF(Resposta.Rede(), Resposta.NSU(), Resposta.Finalizacao(), Resposta.DocumentoVinculado());
    }
    Resposta.SetLiquidacaoEmCurso("", false);
    Resposta.SetCNFEnviado(true);
    Resposta.GravarBackup();
}

void TIpeTEFDClass::ConfirmarCancelamentoDeixado(const std::string& NSU) {
    if (!ArquivoTEFExiste(fArqResp)) {
        return;
    }
    auto deixada = CriarResposta(fpTipo);
    try {
        deixada->LeArquivo(fArqResp);
    } catch (const EIpeTEFDArquivo&) {
        return; // the recovery puts it aside
    }
    const std::string cancelada = Trim(deixada->NSUTransacaoCancelada());
    // An answer that names no cancelled NSU is accepted; one that names a different NSU belongs to
    // another cancellation and is left alone.
    if (deixada->Header() != "CNC" || (!cancelada.empty() && cancelada != Trim(NSU))) {
        return;
    }
    const std::string backup = GuardarRespostaDeixada();
    if (backup.empty()) {
        return;
    }
    auto cancelamento = CriarResposta(fpTipo);
    cancelamento->LeArquivo(backup);
    cancelamento->SetArqBackup(backup);
    cancelamento->SetConfirmacaoFinal(true);
    // Nothing is sent here. The backup is saved as a final confirmation under way and not
    // delivered, which makes the pending-transactions recovery confirm it instead of undoing it.
    cancelamento->SetLiquidacaoEmCurso("CNF", false);
    cancelamento->GravarBackup();
}

// Sends the CNF again only while the client still has the confirmation pending; otherwise it just
// records the same end state that ConfirmarResposta would have saved.
void TIpeTEFDClass::TerminarConfirmacao(TIpeTEFDResp& Resposta, bool Final) {
    if (ConfirmacaoPendenteNoCliente(Resposta)) {
        ConfirmarResposta(Resposta, Final);
        return;
    }
    GravaLog(fName + " Confirmacao interrompida ja recebida pelo cliente, NSU: " + Resposta.NSU());
    if (Final) {
        Resposta.SetConfirmacaoFinal(true);
    }
    Resposta.SetLiquidacaoEmCurso("", false);
    Resposta.SetCNFEnviado(true);
    Resposta.GravarBackup();
}

void TIpeTEFDClass::CancelarResposta(TIpeTEFDResp& Resposta) {
    MarcarLiquidacao(Resposta, "CNC");
    bool cancelada = false;
    {
        TLiquidacaoEmCurso emCurso(fpRespostaEmLiquidacao, &Resposta);
        // CNC() takes no arguments and works from fpResp, so the response is copied there first;
        // whatever fpResp held is overwritten.
        fpResp->Assign(Resposta);
        cancelada = CNC();
    }
    if (!cancelada) {
        throw EIpeTEFDErro("CNC nao efetuado");
    }
    // Reached only after a successful CNC. A refusal throws above and keeps the marked backup.
    ApagarArquivo(Resposta.ArqBackup());
}

void TIpeTEFDClass::DesfazerResposta(TIpeTEFDResp& Resposta) {
    MarcarLiquidacao(Resposta, "NCN");
    {
        TLiquidacaoEmCurso emCurso(fpRespostaEmLiquidacao, &Resposta);
        NCN(Resposta.Rede(), Resposta.NSU(), Resposta.Finalizacao(), Resposta.ValorTotal(),
            Resposta.DocumentoVinculado());
    }
    ApagarArquivo(Resposta.ArqBackup());
}

// Lists this provider's ".tef" backups by full path, removing interrupted temporary writes on the
// way. A folder that cannot be opened sets ec and gives an empty list instead of an exception.
std::vector<std::string> TIpeTEFDClass::ArquivosBackup() const {
    std::vector<std::string> arquivos;
    const std::string prefixo = "Ipe_" + fName + "_";
    std::error_code ec;
    for (const auto& entrada :
         fs::directory_iterator(CaminhoArquivoTEF(Owner().PathBackup()), ec)) {
        const std::string nome = entrada.path().filename().string();
        if (nome.compare(0, prefixo.size(), prefixo) != 0) {
            continue;
        }
        if (nome.find(".tmp.") != std::string::npos) {
            // A write cut short: the file it was to replace still holds the old content.
            std::error_code apagado;
            fs::remove(entrada.path(), apagado);
            const_cast<TIpeTEFDClass*>(this)->GravaLog(
                fName + " Gravação interrompida desprezada: " + entrada.path().string());
            continue;
        }
        if (!EndsText(".tef", nome)) {
            continue;
        }
        // A link or anything else that is not a file of ours is never followed.
        std::error_code tipo;
        if (entrada.symlink_status(tipo).type() != fs::file_type::regular) {
            const_cast<TIpeTEFDClass*>(this)->GravaLog(
                fName + " Entrada da pasta de backup que não é um arquivo desprezada: " +
                entrada.path().string());
            continue;
        }
        arquivos.push_back(entrada.path().string());
    }
    // Directory order is unspecified, so sorting makes the order repeatable. It is text order: a
    // name numbered 1000 comes before one numbered 999.
    std::sort(arquivos.begin(), arquivos.end());
    return arquivos;
}

// Renames the backup to a ".txt" record, which ArquivosBackup no longer lists. A failed rename
// throws and leaves the backup in place, so the transaction can still be tried again.
std::string TIpeTEFDClass::GuardarNaoRevertida(TIpeTEFDResp& Resposta) {
    if (!ArquivoTEFExiste(Resposta.ArqBackup())) {
        return {};
    }
    const std::string destino = NovoArquivoBackup("naorevertida_", ".txt");
    std::error_code ec;
    fs::rename(CaminhoArquivoTEF(Resposta.ArqBackup()), destino, ec);
    if (ec) {
        throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + destino);
    }
    GravaLog(fName + " Transacao nao revertida guardada em: " + destino);
    return destino;
}
