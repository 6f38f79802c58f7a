/*
 * Talks to the Banese client through files holding short fixed-form text instead of keyed fields.
 * Trocar carries one exchange: it writes the request, waits for the status and then the answer,
 * and saves an approved answer to a backup before deleting the original. Printing and the response
 * object are fed from that backup, not from the answer file. A payment then has its keyed response
 * built, backed up and confirmed, in that order, before it is registered as pending; an
 * administrative operation reprints or fetches a receipt instead.
 */
#include "IpeTEFDBanese.h"

#include "IpeTEFDInterno.h"
#include "IpeTEFDUtil.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <cmath>

namespace {

constexpr int TamanhoLinhaComprovante = 40;
// 1-based columns of the answer's first line.
constexpr size_t InicioCodigo = 18;
constexpr size_t InicioTexto = 24;

// substr counts from zero, so the text begins with the 25th byte; a line of 24 bytes or fewer has
// none.
std::string TextoDaResposta(const std::string& Linha) {
    return Linha.size() > InicioTexto ? Linha.substr(InicioTexto) : std::string();
}

} // namespace

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespBanese

void TIpeTEFDRespBanese::GravaInformacao(std::int16_t Identificacao,
                                         const std::string& Informacao) {
    // The content holds one line per key, while a value such as the receipt in 121 has line breaks
    // of its own. Escaping covers that, and ConteudoToProperty undoes it.
    fpConteudo.GravaInformacao(Identificacao, 0, EscaparTEF(Informacao));
}

void TIpeTEFDRespBanese::ConteudoToProperty() {
    fpValorTotal = 0;
    fpImagemComprovante1aVia.clear();
    fpImagemComprovante2aVia.clear();
    for (int i = 0; i < fpConteudo.Count(); ++i) {
        TIpeTEFDLinha& linha = fpConteudo.GetLinha(i);
        const std::int16_t id = linha.Identificacao();
        const std::int16_t seq = linha.Sequencia();
        if (CampoIgnorado(id, seq)) {
            continue;
        }
        // linha is the content's shared line object, overwritten by the next read, so the
        // unescaped text goes into a value of its own.
        TIpeInformacao valor;
        valor.SetAsString(DesescaparTEF(linha.Informacao().AsString()));
        LerCampo(id, seq, valor);
    }
    // The second copy receives the lines of the first after any of its own, so a receipt given
    // once is available for both.
    fpImagemComprovante2aVia.insert(fpImagemComprovante2aVia.end(),
                                    fpImagemComprovante1aVia.begin(),
                                    fpImagemComprovante1aVia.end());
    fpQtdLinhasComprovante = static_cast<std::int32_t>(
        std::max(fpImagemComprovante1aVia.size(), fpImagemComprovante2aVia.size()));
    fpParcelas.Clear();
    // Runs after the field loop because it depends on the number of instalments. Instalment i
    // takes its due date from 141 and its amount from 142, both with sequence i.
    for (int i = 1; i <= fpQtdParcelas; ++i) {
        auto parcela = std::make_unique<TIpeTEFDRespParcela>();
        TIpeInformacao vencimento;
        vencimento.SetAsString(
            DesescaparTEF(LeInformacao(141, static_cast<std::int16_t>(i)).AsString()));
        parcela->Vencimento = vencimento.AsDate();
        parcela->Valor = LeInformacao(142, static_cast<std::int16_t>(i)).AsFloat();
        fpParcelas.Add(std::move(parcela));
    }
}

void TIpeTEFDRespBanese::LerCampo(std::int16_t Identificacao, std::int16_t Sequencia,
                                  TIpeInformacao& Valor) {
    // Every value is read unescaped, so that the file's form and the text are one here.
    const std::string& texto = Valor.AsString();
    if (Identificacao == CampoTEF::Controle && Sequencia == 104) {
        fpRede = texto;
    } else if (Identificacao == CampoTEF::Controle && Sequencia == 130) {
        fpTextoEspecialOperador = texto;
    } else {
        LerCampoCliente(*this, Identificacao, Sequencia, Valor, texto);
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDBanese

std::vector<std::string> LinhasComprovanteBanese(const std::vector<std::string>& Resposta) {
    std::vector<std::string> linhas;
    if (Resposta.empty()) {
        return linhas;
    }
    const std::string texto = TextoDaResposta(Resposta.front());
    // Cuts by characters, not bytes, so an accented letter is never split. A text of 95 characters
    // starts lines at 1, 41 and 81, giving 40, 40 and 15 characters; an empty text gives no line.
    for (int inicio = 1; inicio <= Utf8Length(texto); inicio += TamanhoLinhaComprovante) {
        linhas.push_back(Utf8Copy(texto, inicio, TamanhoLinhaComprovante));
    }
    return linhas;
}

TIpeTEFDBanese::TIpeTEFDBanese(TIpeTEFD* AOwner) : TIpeTEFDClass(AOwner) {
    SetTipo(gpBanese);
    SetName("Banese");
    SetArqReq(R"(C:\bcard\req\pergunta.txt)");
    SetArqTemp(R"(C:\bcard\req\pergunta.tmp)");
    SetArqResp(R"(C:\bcard\resp\resposta.txt)");
    SetArqSTS(R"(C:\bcard\resp\status.txt)");
    SetGPExeName("");
    fArqRespBkp = R"(C:\bcard\resposta.txt)";
    fArqRespMovBkp = R"(C:\bcard\copiamovimento.txt)";
    // Registered before the current response is replaced, so that fpResp is created as a
    // TIpeTEFDRespBanese. The cast in MontarResposta relies on this.
    RegistrarClasseResposta(gpBanese, [] { return std::make_unique<TIpeTEFDRespBanese>(); });
    SubstituirResposta(CriarResposta(gpBanese));
}

void TIpeTEFDBanese::SetArqRespBkp(const std::string& Valor) {
    fArqRespBkp = Trim(Valor);
}

std::string TIpeTEFDBanese::LinhaRequisicao(int Funcao, double Valor) {
    switch (Funcao) {
    case 2:
        return "SP0001TTTTL";
    case 3:
        return "SP0001TTTTM";
    default: {
        // The amount in cents, whatever the machine's decimal separator.
        const auto centavos = static_cast<long long>(std::llround(ArredondaTEF(Valor) * 100));
        // Twelve digits with leading zeros: 12.34 becomes 1234 and then "SP0001TTTTC000000001234".
        // Rounding to the nearest cent avoids losing one when the product comes out just below
        // 1234.
        return "SP0001TTTTC" + PadLeft(IntToStr(centavos), 12, '0');
    }
    }
}

void TIpeTEFDBanese::AtivarGP() {
    throw EIpeTEFDErro("CliBanese não pode ser ativado localmente");
}

// Sends the confirmation and clears the answer and then the status, blocking for five seconds in
// all through fixed pauses. The text is written under the temporary name and renamed, so the
// request name never shows a half-written file.
void TIpeTEFDBanese::CNF() {
    TIpeTEFDAmbiente& ambiente = Owner().Ambiente();
    GravaLog(Name() + " CNF");
    GravarTextoTEF(fArqTmp, "CF0000TTTT00");
    ambiente.Sleep(1000);
    RenomearArquivoTEF(fArqTmp, fArqReq);
    ambiente.Sleep(2000);
    ApagarArquivo(fArqResp);
    ambiente.Sleep(2000);
    ApagarArquivo(fArqSTS);
}

// The payment is registered only after the exchange was approved and confirmed; a refusal or an
// interrupted wait returns false with nothing registered.
bool TIpeTEFDBanese::CRT(double Valor, const std::string& IndiceFPG_ECF,
                         const std::string& DocumentoVinculado, int /*Moeda*/) {
    VerificarTransacaoPagamento(Valor);
    if (!OperacaoBanese("CRT", DocumentoVinculado, Valor)) {
        return false;
    }
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TIpeTEFDBanese::ADM() {
    return OperacaoBanese("ADM", "0", 0);
}

bool TIpeTEFDBanese::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) {
    return RegistrarPagamentoPendente(*this, std::make_unique<TIpeTEFDRespBanese>(), IndiceFPG_ECF,
                                      Valor, MsgImpressoraNaoResponde);
}

bool TIpeTEFDBanese::OperacaoBanese(const std::string& Operacao,
                                    const std::string& DocumentoVinculado, double Valor) {
    const std::string hora =
        IniciarOperacaoArquivo(*this, Operacao, DocumentoVinculado, Valor, fpIDSeq);

    int item = 0;
    bool ok = true;
    if (Operacao == "ADM") {
        // Stays -1 when no handler is set. Item 1 reprints the saved answer without an exchange,
        // items 2 and 3 make one first, and other values only build the response from the saved
        // backup.
        item = -1;
        if (OnObtemInformacao) {
            OnObtemInformacao(item);
        }
        // Item 1 makes no exchange that could create the file, so it has to exist already.
        if (item == 1 && !ArquivoTEFExiste(fArqRespBkp)) {
            Owner().DoExibeMsg(opmOK, "Não existe arquivo de resposta para imprimir");
            return false;
        }
        if (item == 2 || item == 3) {
            ok = Trocar(item, 0);
        }
    } else {
        ok = Trocar(0, Valor);
    }
    if (!ok) {
        return false;
    }
    // Reads the same file that Trocar wrote: function 3 saves to the movement copy, function 2 to
    // the ordinary backup.
    if (item == 1 || item == 2) {
        ImprimirLinhas(LinhasComprovanteBanese(LerLinhasTEF(fArqRespBkp)));
    } else if (item == 3) {
        ImprimirLinhas(LinhasComprovanteBanese(LerLinhasTEF(fArqRespMovBkp)));
    } else {
        MontarResposta(Operacao, DocumentoVinculado, Valor, hora);
        if (Operacao == "CRT") {
            // The approval is confirmed at once, but only once its backup file exists and
            // says so: a crash in the middle never leaves a charged card without its record.
            std::string backup;
            CopiarResposta(backup);
            ConfirmarResposta(*fpResp, false);
        }
    }
    return true;
}

void TIpeTEFDBanese::CopiarResposta(std::string& ArqBackup) {
    if (ArquivoTEFExiste(fpResp->ArqBackup())) {
        // A payment confirmed with its answer keeps the backup file it was confirmed with.
        fpResp->GravarBackup();
        ArqBackup = fpResp->ArqBackup();
        return;
    }
    TIpeTEFDClass::CopiarResposta(ArqBackup);
}

// Returns once the file exists or Interromper is set. If Interromper is already true on entry
// there is no waiting at all. EsperaResposta is in seconds, hence the division by 86400 to get
// days.
void TIpeTEFDBanese::Aguardar(const std::string& Arquivo, bool& Interromper) {
    const TDateTime inicio = Now();
    TDateTime limite = inicio + Owner().EsperaResposta / 86400.0;
    fpAguardandoResposta = true;
    try {
        while (!ArquivoTEFExiste(Arquivo) && !Interromper) {
            EsperarPasso("", inicio, Interromper);
            // Once the step itself has interrupted the wait, ContinuarAguardando is no longer
            // asked.
            Interromper = Interromper || !ContinuarAguardando(*this, inicio, limite);
        }
    } catch (...) {
        // The flag is cleared on this path too; otherwise the object would still count as waiting
        // after an exception.
        fpAguardandoResposta = false;
        throw;
    }
    fpAguardandoResposta = false;
    AvisarFimEspera("", Interromper);
}

bool TIpeTEFDBanese::Trocar(int Funcao, double Valor) {
    GravarTextoTEF(fArqTmp, LinhaRequisicao(Funcao, Valor));
    RenomearArquivoTEF(fArqTmp, fArqReq);
    bool interromper = false;
    // The same interromper serves both waits, so interrupting the wait for the status also ends
    // the one for the answer.
    Aguardar(fArqSTS, interromper);
    ApagarArquivo(fArqSTS);
    Aguardar(fArqResp, interromper);

    bool aprovada = false;
    // Looks at the file and not at interromper, so an answer that arrived despite an interruption
    // is still handled.
    if (ArquivoTEFExiste(fArqResp)) {
        const std::vector<std::string> resposta = LerLinhasTEF(fArqResp);
        const std::string primeira = resposta.empty() ? std::string() : resposta.front();
        // The result code takes the bytes at offsets 18 and 19, so the line needs at least 20
        // bytes before it can be read.
        if (primeira.size() < InicioCodigo + 2) {
            ApagarArquivo(fArqResp);
            GravaLog(Name() + " Resposta incompleta: " + primeira);
            Owner().DoExibeMsg(opmOK, "Resposta incompleta do Banese:\r\n" + primeira);
        } else if (primeira.substr(InicioCodigo, 2) == "00") {
            std::string texto;
            for (const auto& linha : resposta) {
                texto += linha + "\r\n";
            }
            // Saved before the answer is deleted, so a stop between the two steps still leaves the
            // answer on disk. The text goes back to Windows-1252, one CR LF after each line.
            IpeTEFDInterno::GravarBytesInteiro(Funcao == 3 ? fArqRespMovBkp : fArqRespBkp,
                                               Utf8ToWin1252(texto));
            ApagarArquivo(fArqSTS);
            ApagarArquivo(fArqResp);
            // Only function 2 is confirmed here. A payment is confirmed later by OperacaoBanese,
            // after its response has been backed up.
            if (Funcao == 2) {
                CNF();
            }
            aprovada = true;
        } else {
            ApagarArquivo(fArqResp);
            Owner().DoExibeMsg(opmOK, TextoDaResposta(primeira));
        }
    }
    // Removed whatever the outcome, so a request that nobody picked up does not remain for a later
    // exchange.
    ApagarArquivo(fArqReq);
    return aprovada;
}

void TIpeTEFDBanese::MontarResposta(const std::string& Operacao,
                                    const std::string& DocumentoVinculado, double Valor,
                                    const std::string& Hora) {
    fpResp->Clear();
    auto& resp = static_cast<TIpeTEFDRespBanese&>(*fpResp);
    resp.GravaInformacao(134, Hora);
    resp.GravaInformacao(102, "T.E.F.");
    resp.GravaInformacao(121,
                         JoinStrings(LinhasComprovanteBanese(LerLinhasTEF(fArqRespBkp)), "\r\n"));
    // These fields need sequences other than 0, which resp.GravaInformacao does not offer, so they
    // go directly into the content. The amount is kept in cents: 12.34 is stored as "1234".
    TIpeTEFDArquivo& conteudo = resp.Conteudo();
    conteudo.GravaInformacao(899, 100, Operacao);
    conteudo.GravaInformacao(899, 101, IntToStr(fpIDSeq));
    conteudo.GravaInformacao(899, 102, DocumentoVinculado);
    conteudo.GravaInformacao(899, 103, IntToStr(std::llround(Valor * 100)));
    conteudo.GravaInformacao(899, 104, Operacao);
    conteudo.GravaInformacao(899, 130, "IMPRIMINDO...");
    resp.SetTipoGP(gpBanese);
    // Has to come last, as it fills the properties from the lines written above.
    resp.ConteudoToProperty();
}

void TIpeTEFDBanese::ImprimirLinhas(const std::vector<std::string>& Linhas) {
    TIpeTEFD& dono = Owner();
    std::string backup;
    // The backup is made before printing starts. Input is then blocked, and both the normal and
    // the exception path below release it.
    CopiarResposta(backup);
    dono.BloquearMouseTeclado(true);
    TDateTime inicio = 0;
    try {
        ImprimirLinhasGerencial(
            dono, Linhas, MsgImpressoraNaoResponde,
            [&] {
                inicio = Now();
                dono.DoExibeMsg(opmExibirMsgOperador, "IMPRIMINDO...");
            },
            [&] {
                // Keeps the message up for at least five seconds from the moment it was shown,
                // handling window messages between short sleeps. With no lines to print there is
                // no wait.
                while (!Linhas.empty() && SegundosEntreTEF(Now(), inicio) < 5) {
                    dono.Ambiente().Sleep(dono.EsperaSleep());
                    dono.Ambiente().ProcessarMensagens();
                }
                dono.DoExibeMsg(opmRemoverMsgOperador, "");
            });
    } catch (...) {
        dono.BloquearMouseTeclado(false);
        throw;
    }
    dono.BloquearMouseTeclado(false);
}

// Works from the list given by ArquivosBackup, not from the current response in fpResp.
void TIpeTEFDBanese::ConfirmarEReimprimirTransacoesPendentesBanese() {
    ConfirmarBackupsPorDocumento(*this, ArquivosBackup(), fDocumentosProcessados);
}
