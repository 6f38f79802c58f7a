/*
 * Runs card operations by exchanging text files with a separate manager program. IniciarRequisicao
 * clears the shared request and response and starts a temporary file, FinalizarRequisicao renames
 * it into place and waits for the status file, and LerRespostaRequisicao waits for the response
 * file. An administrative answer then goes through ProcessarResposta, a payment through
 * ProcessarRespostaPagamento, which also keeps a backup and a pending copy. fpReq and fpResp hold
 * one exchange at a time, so anything needed after the next start or after FinalizarResposta must
 * be copied first. A flag raised during both waits refuses a second request started from a
 * callback.
 */
#include "IpeTEFDClass.h"
#include "IpeTEFDClassInterno.h"
#include "IpeTEFDInterno.h"
#include "IpeTEFDUtil.h"

#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

using namespace IpeTEFDInterno;

// ---------------------------------------------------------------------------------------
// TIpeTEFDClass: the request and response workflow and the card operations

namespace {

// The map is local to the function so that it is built on first use. A registration made while
// another source file initialises its statics therefore finds it ready, whatever the
// initialisation order.
std::map<TIpeTEFDTipo, TIpeTEFDClass::TFabricaResposta>& FabricasResposta() {
    static std::map<TIpeTEFDTipo, TIpeTEFDClass::TFabricaResposta> fabricas;
    return fabricas;
}

// Clears a wait flag however the wait ends.
class TEsperaEmCurso {
public:
    explicit TEsperaEmCurso(bool& Flag) : fFlag(Flag) { fFlag = true; }
    ~TEsperaEmCurso() { fFlag = false; }
    // Copying is forbidden because the copy's destructor would clear the flag while the original
    // wait is still going on.
    TEsperaEmCurso(const TEsperaEmCurso&) = delete;
    TEsperaEmCurso& operator=(const TEsperaEmCurso&) = delete;

private:
    bool& fFlag;
};

} // namespace

namespace IpeTEFDInterno {

// Every line of an exchange file is "ddd-sss = value" (three or more digits each side; a line
// ending in " =" has an empty value); blank lines are allowed.
bool LinhasBemFormadasTEF(const TIpeTEFDArquivo& Arquivo) {
    for (const auto& linha : Arquivo.Conteudo()) {
        if (Trim(linha).empty()) {
            continue;
        }
        // The appended space lets a line with an empty value match too: "001-000 =" becomes
        // "001-000 = ", which puts the separator at 7 and the hyphen at 3.
        const auto separador = (linha + " ").find(" = ");
        const auto hifen = linha.find('-');
        // The order of the tests matters. A hyphen found only inside the value lies beyond the
        // separator and is refused before the unsigned subtraction could wrap. With the hyphen at
        // 3 and the separator at 7, 7 - 3 - 1 leaves the three digits required; "12-000 = x" fails
        // because its hyphen is at 2.
        if (separador == std::string::npos || hifen == std::string::npos || hifen < 3 ||
            hifen > separador || separador - hifen - 1 < 3) {
            return false;
        }
        // Only the part before the separator is checked, and just the first hyphen is excused, so
        // a second hyphen or a stray space there refuses the whole file. The value may hold
        // anything.
        for (size_t i = 0; i < separador; ++i) {
            if (i != hifen && (linha[i] < '0' || linha[i] > '9')) {
                return false;
            }
        }
    }
    return true;
}

// FinalizarRequisicao writes the same field and sequence as the last step of a request, so its
// presence in a response marks a file that has been written to the end.
bool TemTrailerTEF(const TIpeTEFDArquivo& Arquivo) {
    return Arquivo.LocalizarLinha(CampoTEF::Trailer, 999) >= 0;
}

// Removes a file and tells whether this call removed it.
bool RetirarArquivoTEF(const std::string& Arquivo) {
    std::error_code ec;
    // The error-code form of remove does not throw and returns false when there was nothing to
    // delete. FinalizarRequisicao relies on that difference: true means the request was still
    // lying there, false that it was already gone or could not be removed.
    return !Arquivo.empty() && fs::remove(CaminhoArquivoTEF(Arquivo), ec);
}

void AvisarTransacaoDesfeitaTEF(TIpeTEFD& Dono, TIpeTEFDTipo Tipo, const std::string& Rede,
                                const std::string& NSU, double Valor) {
    // This type gets no message at all. For the others a blank network, a blank NSU or a zero
    // value is left out, and with all three absent only the first sentence is shown.
    if (Tipo == gpTefAuttar) {
        return;
    }
    std::string detalhes;
    if (!Rede.empty()) {
        detalhes += "Rede: " + Rede + "\r\n";
    }
    if (!NSU.empty()) {
        detalhes += "NSU: " + NSU + "\r\n";
    }
    if (Valor != 0) {
        detalhes += "Valor: " + FormatarValorTEF("0.00", Valor);
    }
    std::string mensagem = "Última Transação TEF foi cancelada";
    if (!detalhes.empty()) {
        mensagem += "\r\n\r\n" + detalhes;
    }
    Dono.DoExibeMsg(opmOK, mensagem);
}

} // namespace IpeTEFDInterno

// Registering a type a second time replaces its earlier factory.
void TIpeTEFDClass::RegistrarClasseResposta(TIpeTEFDTipo Tipo, TFabricaResposta Fabrica) {
    FabricasResposta()[Tipo] = std::move(Fabrica);
}

// A type without a registered factory gets the plain text response. The type is stamped on the
// object in both cases, so a factory does not have to do it.
std::unique_ptr<TIpeTEFDResp> TIpeTEFDClass::CriarResposta(TIpeTEFDTipo Tipo) {
    const auto it = FabricasResposta().find(Tipo);
    auto resposta =
        it != FabricasResposta().end() ? it->second() : std::make_unique<TIpeTEFDRespTXT>();
    resposta->SetTipoGP(Tipo);
    return resposta;
}

TIpeTEFDClass::TIpeTEFDClass(TIpeTEFD* AOwner) : fOwner(AOwner) {
    if (AOwner == nullptr) {
        throw EIpeTEFDErro("TIpeTEFDClass deve ser criado por TIpeTEFD");
    }
    // The sequence starts at the seconds elapsed since midnight, for example 36000 at 10:00:00.
    // ProximoID raises it to the stored number if that one is higher, so numbering still moves on
    // when the stored number cannot be read.
    fpIDSeq = SegundosEntreTEF(Now(), DateOf(Now()));
    fpReq = std::make_unique<TIpeTEFDReq>();
    fpResp = std::make_unique<TIpeTEFDResp>();
    fOwner->SetEstadoReq(reqNenhum);
    fOwner->SetEstadoResp(respNenhum);
}

TIpeTEFDClass::~TIpeTEFDClass() = default;

// Takes ownership and destroys the previous response, so references to it or to its fields must
// not be used after this call.
void TIpeTEFDClass::SubstituirResposta(std::unique_ptr<TIpeTEFDResp> Resposta) {
    fpResp = std::move(Resposta);
}

void TIpeTEFDClass::SetInicializado(bool Valor) {
    if (Valor) {
        Inicializar();
    } else {
        DesInicializar();
    }
}

void TIpeTEFDClass::SetArqTemp(const std::string& Valor) {
    fArqTmp = Trim(Valor);
}
void TIpeTEFDClass::SetArqReq(const std::string& Valor) {
    fArqReq = Trim(Valor);
}
void TIpeTEFDClass::SetArqSTS(const std::string& Valor) {
    fArqSTS = Trim(Valor);
}
void TIpeTEFDClass::SetArqResp(const std::string& Valor) {
    fArqResp = Trim(Valor);
}
void TIpeTEFDClass::SetGPExeName(const std::string& Valor) {
    fGPExeName = Trim(Valor);
}

void TIpeTEFDClass::GravaLog(const std::string& ALogLine, bool Traduz) {
    try {
        // Translation and masking are done once, ahead of both outlets, so the callback and the
        // log file receive the same masked line. The callback can set its last argument to keep
        // the line out of the file.
        const std::string linha =
            MascararNumerosCartao(Traduz ? TraduzirNaoImprimiveis(ALogLine) : ALogLine);
        bool tratado = false;
        if (Owner().OnGravarLog) {
            Owner().OnGravarLog(fpTipo, linha, tratado);
        }
        if (tratado || fArqLOG.empty()) {
            return;
        }
        const std::string texto =
            "-- " + FormatDateTime("dd/mm hh:nn:ss:zzz", Now(), TFormatSettings::Brazilian()) +
            " - " + linha + "\r\n";
        GravarBytes(fArqLOG, Utf8ToWin1252(texto), true, false, true);
    } catch (...) {
        // A log that cannot be written never stops a card operation.
    }
}

void TIpeTEFDClass::VerificaInicializado() const {
    if (!fpInicializado) {
        throw EIpeTEFDGPNaoInicializado("Gerenciador Padrão: " + fName + " não foi inicializado");
    }
}

void TIpeTEFDClass::Inicializar() {
    if (fpInicializado) {
        return;
    }
    // Interrupted settlements are dealt with before the leftover files are deleted. The response
    // file is not among those deleted here, since it may hold an answer that still has to be
    // settled.
    ResolverLiquidacoesInterrompidas();
    ApagarArquivo(fArqTmp);
    ApagarArquivo(fArqReq);
    ApagarArquivo(fArqSTS);
    // Set before the pending check and the activity test below, because ATV goes through
    // IniciarRequisicao, which throws while this flag is false.
    fpInicializado = true;
    GravaLog(fName + " Inicializado");
    if (ArquivoTEFExiste(fArqResp)) {
        try {
            fpResp->LeArquivo(fArqResp);
        } catch (const EIpeTEFDArquivoGrande&) {
            PorDeLadoGrande(fArqResp);
        }
        const std::string status =
            UpperCase(Trim(fpResp->LeInformacao(CampoTEF::StatusTransacao, 0).AsString()));
        // Only a leftover response with one of these two statuses is dropped; any other stays on
        // disk. The comparison ignores case and surrounding blanks, so " ff" matches as well.
        // Whatever was read is cleared afterwards, so it cannot pass for the answer to a new
        // request.
        if (ItemNaLista(status, "FF|101", '|')) {
            ApagarArquivo(fArqResp);
        }
        fpResp->Clear();
    }
    VerificarTransacoesPendentesClass(Owner().ConfirmarAntesDosComprovantes);
    VerificaAtivo();
}

void TIpeTEFDClass::DesInicializar() {
    fpInicializado = false;
    GravaLog(fName + " DesInicializado");
}

// Sends an ATV and treats a missing status file as an inactive manager. Without AutoAtivarGP that
// is swallowed, and the caller's own request meets the same timeout later if nothing has changed.
// With it, the program is started and tested once more, and a second failure reaches the caller.
void TIpeTEFDClass::VerificaAtivo() {
    try {
        ATV();
    } catch (const EIpeTEFDGPNaoResponde&) {
        if (!AutoAtivarGP) {
            return;
        }
        Owner().DoExibeMsg(opmOK,
                           "O Gerenciador Padrão não está ativo e será ativado automaticamente!");
        AtivarGP();
        ATV();
    }
}

void TIpeTEFDClass::AtivarGP() {
    if (fGPExeName.empty()) {
        throw EIpeTEFDErro("Nome do executável do Gerenciador Padrão não definido");
    }
    VerificaInicializado();
    // A failed start is only logged. VerificaAtivo sends another ATV after the pause, and that
    // answer decides whether the manager is running.
    if (!Owner().Ambiente().IniciarPrograma(CaminhoArquivoTEF(fGPExeName))) {
        GravaLog(fName + " AtivarGP: não foi possível iniciar " + fGPExeName);
    }
    Owner().Ambiente().Sleep(2000);
    Owner().RestaurarFocoAplicacao();
}

void TIpeTEFDClass::IniciarRequisicao(const std::string& AHeader, int AID) {
    // Waiting processes window messages, so a click or a callback can get here while another
    // request is still open. Going on would clear the request and response that the outer call is
    // using.
    if (fpAguardandoResposta) {
        throw EIpeTEFDErro("Requisição anterior não concluida");
    }
    GravaLog(fName + " IniciarRequisicao: " + AHeader);
    VerificaInicializado();
    if ((AHeader == "CRT" || AHeader == "CHQ") && Owner().MultiplosCartoes()) {
        ConfirmarTransacoesAnteriores();
    }
    // The activity test is a complete request of its own that uses the same objects and files, so
    // it has to run before they are cleared and filled below. ATV itself is excluded, otherwise
    // the two methods would call each other without end.
    if (AHeader != "ATV") {
        VerificaAtivo();
    }
    // Files left by an earlier exchange are settled first, because the deletions that follow would
    // remove a late response unread.
    AcertarArquivosDeixados();
    Owner().SetEstadoReq(reqIniciando);
    fpReq->Clear();
    fpResp->Clear();
    ApagarArquivo(fArqTmp);
    ApagarArquivo(fArqReq);
    ApagarArquivo(fArqResp);
    ApagarArquivo(fArqSTS);
    // An identifier of 1 or more is used as given and becomes the base for the next number;
    // otherwise the next one in sequence is taken. VerificarRespostaRequisicao later compares it
    // with the identifier in the answer.
    fpIDSeq = AID >= 1 ? AID : ProximoID();
    fpReq->SetHeader(AHeader);
    fpReq->SetID(fpIDSeq);
    fpReq->Conteudo().GravarArquivo(fArqTmp);
}

void TIpeTEFDClass::AdicionarIdentificacao() {
    TIpeTEFDIdentificacao& ident = Owner().Identificacao();
    bool escrita = false;
    if (!(ident.NomeAplicacao() + ident.VersaoAplicacao()).empty()) {
        fpReq->GravaInformacao(701, 0, Trim(ident.NomeAplicacao() + " " + ident.VersaoAplicacao()));
        escrita = true;
    }
    if (!ident.RegistroCertificacao().empty()) {
        fpReq->GravaInformacao(738, 0, ident.RegistroCertificacao());
        escrita = true;
    }
    if (!ident.RazaoSocial().empty()) {
        fpReq->GravaInformacao(716, 0, ident.RazaoSocial());
        escrita = true;
    }
    const TIpeTEFD& dono = Owner();
    // The capabilities are summed as 1, 2 and 64, so all three together give 67. When payments are
    // registered automatically, only withdrawal or discount alone is announced: with both set the
    // value stays 0 and the field is left out. It is also left out when no identification field
    // was written.
    int capacidades = 0;
    if (dono.AutoEfetuarPagamento()) {
        if (dono.SuportaSaque && !dono.SuportaDesconto) {
            capacidades = 1;
        } else if (dono.SuportaDesconto && !dono.SuportaSaque) {
            capacidades = 2;
        }
    } else {
        capacidades = (dono.SuportaSaque ? 1 : 0) + (dono.SuportaDesconto ? 2 : 0) +
                      (dono.SuportaReajusteValor ? 64 : 0);
    }
    if (escrita && capacidades >= 1) {
        fpReq->GravaInformacao(706, 0, IntToStr(capacidades));
    }
}

// One turn of a wait: pause until the file appears or the interval ends, let the application
// handle its messages, then report the elapsed seconds. The callback can end the wait by setting
// Interromper. Callers check for the file themselves afterwards.
void TIpeTEFDClass::EsperarPasso(const std::string& Arquivo, TDateTime Inicio, bool& Interromper) {
    Owner().Ambiente().AguardarArquivo(CaminhoArquivoTEF(Arquivo), Owner().EsperaSleep());
    Owner().Ambiente().ProcessarMensagens();
    if (Owner().OnAguardaResp) {
        Owner().OnAguardaResp(Arquivo, SegundosEntreTEF(Now(), Inicio), Interromper);
    }
}

// An elapsed time of -1 tells the callback that the wait is over. It can still set Interromper
// here, and LerRespostaRequisicao takes that into account.
void TIpeTEFDClass::AvisarFimEspera(const std::string& Arquivo, bool& Interromper) {
    if (Owner().OnAguardaResp) {
        Owner().OnAguardaResp(Arquivo, -1, Interromper);
    }
}

void TIpeTEFDClass::FinalizarRequisicao() {
    VerificarIniciouRequisicao();
    const std::string header = fpReq->Header();
    const std::string prefixo = fName + " FinalizarRequisicao: " + header;
    Owner().SetEstadoReq(reqCriandoArquivo);
    // The callback runs before the trailer is added and the file is written, so changes it makes
    // to the request still go out.
    if (Owner().OnAntesFinalizarRequisicao) {
        Owner().OnAntesFinalizarRequisicao(*fpReq);
    }
    GravaLog(prefixo + ", Fechando arquivo: " + fArqTmp);
    fpReq->GravaInformacao(CampoTEF::Trailer, 999, "0");
    fpReq->Conteudo().GravarArquivo(fArqTmp, true);
    if (LogDebug) {
        GravaLog(fpReq->Conteudo().Texto());
    }
    // If this request settles a stored response, the backup is marked as handed over before the
    // rename makes the request visible. In the opposite order, a crash in between would leave a
    // request the manager may have carried out beside a backup saying it was not sent.
    TIpeTEFDResp* liquidada = fpRespostaEmLiquidacao;
    if (liquidada != nullptr && liquidada->LiquidacaoEmCurso() == header) {
        liquidada->SetLiquidacaoEmCurso(header, true);
        liquidada->GravarBackup();
    }
    GravaLog(prefixo + ", Renomeando: " + fArqTmp + " para: " + fArqReq);
    std::error_code ec;
    // The finished file appears under its final name in a single step, so a manager watching for
    // that name does not read a half-written request.
    fs::rename(CaminhoArquivoTEF(fArqTmp), CaminhoArquivoTEF(fArqReq), ec);
    if (ec) {
        throw EIpeTEFDArquivo("Erro ao Renomear:\r\n" + fArqTmp + "para:" + "\r\n" + fArqReq);
    }

    Owner().SetEstadoReq(reqAguardandoResposta);
    const TDateTime inicio = Now();
    // A TDateTime counts days, so seconds are divided by 86400. The loop below tests its limit at
    // the end, so the status file is looked for at least once even when the wait is zero.
    const TDateTime limite = inicio + EsperaSTS / 86400.0;
    bool interromper = false;
    bool recebido = false;
    {
        TEsperaEmCurso espera(fpAguardandoResposta);
        GravaLog(prefixo + ", Aguardando: " + fArqSTS);
        do {
            EsperarPasso(fArqSTS, inicio, interromper);
            recebido = ArquivoTEFExiste(fArqSTS);
        } while (!recebido && Now() <= limite && !interromper);
        GravaLog(prefixo + ", Fim da Espera de: " + fArqSTS + " " +
                 (recebido ? "Recebido" : "Não recebido"));
    }
    AvisarFimEspera(fArqSTS, interromper);

    if (!recebido) {
        // A request no client took is withdrawn: a client program started later must not
        // carry out an operation nobody waits for any more. A settlement withdrawn so was
        // never handed over; one whose request is gone was taken and stays marked so.
        if (RetirarArquivoTEF(fArqReq) && liquidada != nullptr && liquidada->LiquidacaoEntregue()) {
            liquidada->SetLiquidacaoEmCurso(header, false);
            liquidada->GravarBackup();
        }
        throw EIpeTEFDGPNaoResponde("O gerenciador padrão " + fName + " não está ativo !");
    }
    Owner().SetEstadoReq(reqConferindoResposta);
    GravaLog(prefixo + ", Verificando conteudo de: " + fArqSTS);
    try {
        // The status is read into the same object as the response, so its header and identifier
        // can be compared with the request. After a successful return fpResp holds the status, not
        // the fields of an earlier transaction.
        fpResp->LeArquivo(fArqSTS);
    } catch (const EIpeTEFDArquivoGrande&) {
        fpResp->Clear();
        PorDeLadoGrande(fArqSTS);
    }
    ApagarArquivo(fArqTmp);
    if (VerificarRespostaRequisicao()) {
        ApagarArquivo(fArqSTS);
        Owner().SetEstadoReq(reqFinalizada);
        return;
    }
    // An oversized status has already been handled above and may no longer be in place, hence the
    // check before setting it aside.
    if (ArquivoTEFExiste(fArqSTS)) {
        PorDeLado(fArqSTS, "Status de outra requisição recebido do Gerenciador Padrão " + fName);
    }
    // A response file beside a status of another request is no answer to this one; it is
    // kept (an approved one as a backup to be undone) rather than removed unread.
    GuardarRespostaDeixada("Resposta de outra requisição recebida do Gerenciador Padrão " + fName);
    fpReq->Clear();
    fpResp->Clear();
    throw EIpeTEFDSTSInvalido("Falha na comunicação com o Gereciador Padrão: " + fName);
}

// Returns the next request identifier and stores it on disk before it is used, so a restart
// continues after it. The file is read once per object: a seed of 36000 and a stored 41000 give
// 41001. After the largest 32-bit value numbering restarts at 1. Read and write errors are only
// logged, since a payment can go on without the file.
std::int32_t TIpeTEFDClass::ProximoID() {
    const std::string arquivo =
        (fs::path(CaminhoArquivoTEF(Owner().PathBackup())) / ("Ipe_" + fName + ".seq")).string();
    if (!fIDLido) {
        fIDLido = true;
        try {
            const std::vector<std::string> linhas = LerLinhasTEF(arquivo);
            if (!linhas.empty()) {
                fpIDSeq = std::max(fpIDSeq, std::stoi(Trim(linhas.front())));
            }
        } catch (const std::exception&) {
            GravaLog(fName + " Último identificador de requisição ilegível: " + arquivo);
        }
    }
    const std::int32_t id = fpIDSeq < INT32_MAX ? fpIDSeq + 1 : 1;
    try {
        GravarBytesInteiro(arquivo, IntToStr(id) + "\r\n");
    } catch (const EIpeTEFDArquivo&) {
        GravaLog(fName + " Não foi possível guardar o identificador de requisição em " + arquivo);
    }
    return id;
}

bool TIpeTEFDClass::VerificarRespostaRequisicao() {
    // Response kinds not derived from the text form are accepted without comparison. A text
    // response must repeat the header and identifier of the request and carry a trailer.
    if (dynamic_cast<TIpeTEFDRespTXT*>(fpResp.get()) == nullptr) {
        return true;
    }
    return fpResp->Header() == fpReq->Header() && fpResp->ID() == fpReq->ID() &&
           !fpResp->Trailer().empty();
}

// Returns true only with a complete response loaded in fpResp. It returns false when the callback
// interrupts or the operator declines to wait longer. With EsperaResposta at zero or below there
// is no time limit and no question.
bool TIpeTEFDClass::AguardarRespostaCompleta(bool& Interromper) {
    TIpeTEFD& dono = Owner();
    const TDateTime inicio = Now();
    TDateTime limite = inicio + dono.EsperaResposta / 86400.0;
    while (!Interromper) {
        EsperarPasso(fArqResp, inicio, Interromper);
        if (ArquivoTEFExiste(fArqResp)) {
            try {
                fpResp->LeArquivo(fArqResp);
            } catch (const EIpeTEFDArquivoGrande&) {
                fpResp->Clear();
                PorDeLadoGrande(fArqResp);
                continue;
            } catch (const EIpeTEFDArquivo&) {
                fpResp->Clear(); // gone between the check and the read
            }
            // A writer that does not rename its file into place is still writing until the
            // trailer is there.
            if (TemTrailerTEF(fpResp->Conteudo())) {
                return true;
            }
            fpResp->Clear();
        }
        if (dono.EsperaResposta > 0 && Now() > limite) {
            const std::string pergunta = "O Gerenciador Padrão " + fName + " não respondeu em " +
                                         IntToStr(SegundosEntreTEF(Now(), inicio)) +
                                         " segundos.\r\nDeseja continuar aguardando ?";
            if (dono.DoExibeMsg(opmYesNo, pergunta) != mrYes) {
                return false;
            }
            // Each yes grants a full new period from now, while the seconds shown still count from
            // the first start. With a 30-second wait the first question reports about 30 seconds
            // and the next at least 60.
            limite = Now() + dono.EsperaResposta / 86400.0;
        }
    }
    return false;
}

void TIpeTEFDClass::LerRespostaRequisicao() {
    VerificarIniciouRequisicao();
    fpResp->Clear();
    const std::string header = fpReq->Header();
    if (header != "CNF" && header != "ATV" && Owner().TecladoBloqueado()) {
        Owner().BloquearMouseTeclado(false);
    }
    Owner().SetEstadoResp(respAguardandoResposta);
    const std::string prefixo = fName + " LerRespostaRequisicao: " + header;
    bool interromper = false;
    bool valida = false;
    // A file that fails the checks is moved out of the way and the wait starts again with a fresh
    // limit. A wrong answer therefore does not end the request while the right one may still come.
    while (!valida && !interromper) {
        bool recebido = false;
        {
            TEsperaEmCurso espera(fpAguardandoResposta);
            GravaLog(prefixo + ", Aguardando: " + fArqResp);
            recebido = AguardarRespostaCompleta(interromper);
            GravaLog(prefixo + ", Fim da Espera de: " + fArqResp + " " +
                     (recebido ? "Recebido" : "Não recebido"));
        }
        AvisarFimEspera(fArqResp, interromper);
        if (!recebido && !interromper) {
            // Given up: a response that comes later is settled before the next request or at
            // the next start.
            throw EIpeTEFDGPNaoResponde("Resposta do Gerenciador Padrão " + fName +
                                        " não recebida");
        }
        GravaLog(prefixo + ", Verificando conteudo de: " + fArqResp);
        // After an interruption the response file is read directly, and its content has to pass
        // the same checks as one received normally.
        if (!recebido) {
            fpResp->LeArquivo(fArqResp);
        }
        const bool bemFormada = dynamic_cast<TIpeTEFDRespTXT*>(fpResp.get()) == nullptr ||
                                LinhasBemFormadasTEF(fpResp->Conteudo());
        valida = bemFormada && VerificarRespostaRequisicao();
        if (!valida) {
            GravaLog(prefixo + ", Arquivo inválido desprezado: \"" + fArqResp + "\"" +
                     (LogDebug ? "\r\n" + fpResp->Conteudo().Texto() : std::string()));
            fpResp->Clear();
            // A malformed file is simply set aside. A well-formed one that belongs to another
            // request may be an approval, so it goes through the routine that keeps it for
            // undoing.
            if (!bemFormada) {
                PorDeLado(fArqResp, "Resposta inválida do Gerenciador Padrão " + fName);
            } else {
                GuardarRespostaDeixada(
                    "Resposta de outra requisição recebida do Gerenciador Padrão " + fName);
            }
        } else if (LogDebug) {
            GravaLog(fpResp->Conteudo().Texto());
        }
    }
    fpResp->SetTipoGP(fpTipo);
    ApagarArquivo(fArqReq);
}

// Ends the exchange by clearing both objects; processing another response is then refused until a
// new request starts. Payments pass false, which leaves the response file alone because their
// pending copy is still to be settled.
void TIpeTEFDClass::FinalizarResposta(bool ApagarArqResp) {
    Owner().SetEstadoResp(respConcluida);
    GravaLog(fName + " FinalizarResposta: " + fpReq->Header());
    if (ApagarArqResp) {
        ApagarArquivo(fArqResp);
    }
    fpReq->Clear();
    fpResp->Clear();
}

void TIpeTEFDClass::VerificarIniciouRequisicao() {
    if (fpReq->Header().empty()) {
        throw EIpeTEFDErro("Nenhuma Requisição Iniciada");
    }
}

void TIpeTEFDClass::VerificarTransacaoPagamento(double Valor) {
    TIpeTEFD& dono = Owner();
    if (ArredondaTEF(Valor) <= 0) {
        throw EIpeTEFDErro("Valor inválido");
    }
    const char estado = dono.EstadoECF();
    if (estado != 'V' && estado != 'P' && estado != 'N') {
        throw EIpeTEFDErro(
            "ECF deve estar em Estado de \"Venda\", \"Pagamento\" ou \"Não Fiscal\"");
    }
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    // The balance is taken afresh from the fiscal printer before each payment, so the limits below
    // do not depend on earlier bookkeeping.
    pendentes.SaldoAPagar =
        dono.InfoECFAsDouble(ineSubTotal) - dono.InfoECFAsDouble(ineTotalAPagar, 0);
    const double saldo = pendentes.SaldoRestante();
    if (dono.TrocoMaximo <= 0) {
        if (ArredondaTEF(Valor) > saldo) {
            throw EIpeTEFDErro("Operação TEF deve ser limitada ao Saldo restante a Pagar");
        }
    } else if (Valor - (saldo + dono.TrocoMaximo) > 0.01) {
        throw EIpeTEFDErro("Operação TEF permite Troco Máximo de R$ " +
                           FormatarValorTEF("0.00", dono.TrocoMaximo));
    }
    const int maximo = dono.NumeroMaximoCartoes();
    if (dono.MultiplosCartoes() && maximo > 0) {
        const std::string limite =
            "Multiplos Cartões Limitado a " + IntToStr(maximo) + " operações.";
        if (pendentes.Count() >= maximo) {
            throw EIpeTEFDErro(limite);
        }
        // The last card allowed must close the sale. With a maximum of 3 and 2 pending, 3 - 2 is
        // below 2, so the value has to equal the balance; otherwise a remainder would be left with
        // no card operation to pay it.
        if (dynamic_cast<TIpeTEFDClassTXT*>(this) != nullptr && ArredondaTEF(Valor) != saldo &&
            maximo - pendentes.Count() < 2) {
            throw EIpeTEFDErro(limite + "\r\n" +
                               "Esta Operação TEF deve ser igual ao Saldo a Pagar");
        }
    }
}

// Complete once the status file is accepted: no response file is awaited. CNF and NCN end the same
// way.
void TIpeTEFDClass::ATV() {
    IniciarRequisicao("ATV");
    FinalizarRequisicao();
}

bool TIpeTEFDClass::ConcluirRequisicao() {
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    // The approval is read before the response is processed, because FinalizarResposta clears it.
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
}

bool TIpeTEFDClass::ADM() {
    IniciarRequisicao("ADM");
    return ConcluirRequisicao();
}

bool TIpeTEFDClass::CRT(double Valor, const std::string& IndiceFPG_ECF,
                        const std::string& DocumentoVinculado, int Moeda) {
    // The value and printer state are checked first, so a refused payment leaves files and current
    // objects untouched.
    VerificarTransacaoPagamento(Valor);
    IniciarRequisicao("CRT");
    fpReq->SetDocumentoVinculado(DocumentoVinculado);
    fpReq->SetValorTotal(Valor);
    fpReq->SetMoeda(Moeda);
    AdicionarIdentificacao();
    FinalizarRequisicao();
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TIpeTEFDClass::CHQ(double Valor, const std::string& IndiceFPG_ECF,
                        const std::string& DocumentoVinculado, const std::string& CMC7,
                        char TipoPessoa, const std::string& DocumentoPessoa, TDateTime DataCheque,
                        const std::string& Banco, const std::string& Agencia,
                        const std::string& AgenciaDC, const std::string& Conta,
                        const std::string& ContaDC, const std::string& Cheque,
                        const std::string& ChequeDC) {
    VerificarTransacaoPagamento(Valor);
    IniciarRequisicao("CHQ");
    fpReq->SetDocumentoVinculado(DocumentoVinculado);
    fpReq->SetValorTotal(Valor);
    fpReq->SetCMC7(CMC7);
    if (TipoPessoa != ' ') {
        fpReq->SetTipoPessoa(TipoPessoa);
    }
    fpReq->SetDocumentoPessoa(DocumentoPessoa);
    fpReq->SetDataCheque(DataCheque);
    fpReq->SetBanco(Banco);
    fpReq->SetAgencia(Agencia);
    fpReq->SetAgenciaDC(AgenciaDC);
    fpReq->SetConta(Conta);
    fpReq->SetContaDC(ContaDC);
    fpReq->SetCheque(Cheque);
    fpReq->SetChequeDC(ChequeDC);
    fpReq->SetMoeda(0);
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    // An approval without receipt lines has its operator message shown here, since the payment
    // routine shows one only for refusals. That routine then reads the response again, which works
    // because reading does not delete the file.
    if (fpResp->QtdLinhasComprovante() < 1 && Trim(fpResp->StatusTransacao()) == "0") {
        ProcessarResposta();
    }
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TIpeTEFDClass::CNC() {
    // IniciarRequisicao clears the current response, so the transaction to be cancelled is copied
    // first and the request is filled from the copy.
    auto copia = CriarResposta(fpTipo);
    copia->Assign(*fpResp);
    IniciarRequisicao("CNC");
    fpReq->SetDocumentoVinculado(copia->DocumentoVinculado());
    fpReq->SetValorTotal(copia->ValorTotal());
    fpReq->SetCMC7(copia->CMC7());
    if (copia->TipoPessoa() != ' ') {
        fpReq->SetTipoPessoa(copia->TipoPessoa());
    }
    fpReq->SetDocumentoPessoa(copia->DocumentoPessoa());
    fpReq->SetDataCheque(copia->DataCheque());
    fpReq->SetRede(copia->Rede());
    fpReq->SetNSU(copia->NSU());
    fpReq->SetDataHoraTransacaoComprovante(copia->DataHoraTransacaoComprovante());
    fpReq->SetBanco(copia->Banco());
    fpReq->SetAgencia(copia->Agencia());
    fpReq->SetAgenciaDC(copia->AgenciaDC());
    fpReq->SetConta(copia->Conta());
    fpReq->SetContaDC(copia->ContaDC());
    fpReq->SetCheque(copia->Cheque());
    fpReq->SetChequeDC(copia->ChequeDC());
    fpReq->SetMoeda(copia->Moeda());
    return ConcluirRequisicao();
}

bool TIpeTEFDClass::CNC(const std::string& Rede, const std::string& NSU,
                        TDateTime DataHoraTransacao, double Valor) {
    IniciarRequisicao("CNC");
    fpReq->SetValorTotal(Valor);
    fpReq->SetRede(Rede);
    fpReq->SetNSU(NSU);
    fpReq->SetDataHoraTransacaoComprovante(DataHoraTransacao);
    return ConcluirRequisicao();
}

void TIpeTEFDClass::CNF(const std::string& Rede, const std::string& NSU,
                        const std::string& Finalizacao, const std::string& DocumentoVinculado) {
    // The arguments may be the current response's own fields, which the request start clears.
    const std::string rede = Rede, nsu = NSU, finalizacao = Finalizacao,
                      documento = DocumentoVinculado;
    IniciarRequisicao("CNF");
    fpReq->SetDocumentoVinculado(documento);
    fpReq->SetRede(rede);
    fpReq->SetNSU(nsu);
    fpReq->SetFinalizacao(finalizacao);
    FinalizarRequisicao();
}

void TIpeTEFDClass::CNF() {
    CNF(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->DocumentoVinculado());
}

void TIpeTEFDClass::NCN(const std::string& Rede, const std::string& NSU,
                        const std::string& Finalizacao, double Valor,
                        const std::string& DocumentoVinculado) {
    const std::string rede = Rede, nsu = NSU, finalizacao = Finalizacao,
                      documento = DocumentoVinculado;
    IniciarRequisicao("NCN");
    fpReq->SetDocumentoVinculado(documento);
    fpReq->SetRede(rede);
    fpReq->SetNSU(nsu);
    fpReq->SetFinalizacao(finalizacao);
    FinalizarRequisicao();
    // Reached only after the manager has acknowledged the undo, because FinalizarRequisicao throws
    // otherwise. The operator is not told of a cancellation that was not accepted.
    AvisarTransacaoDesfeitaTEF(Owner(), fpTipo, rede, nsu, Valor);
}

void TIpeTEFDClass::NCN() {
    NCN(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->ValorTotal(),
        fpResp->DocumentoVinculado());
}

bool TIpeTEFDClass::PRE(double Valor, const std::string& DocumentoVinculado, int Moeda) {
    IniciarRequisicao("PRE");
    fpReq->SetDocumentoVinculado(DocumentoVinculado);
    fpReq->SetValorTotal(Valor);
    fpReq->SetMoeda(Moeda);
    return ConcluirRequisicao();
}

void TIpeTEFDClass::ProcessarResposta() {
    VerificarIniciouRequisicao();
    GravaLog(fName + " ProcessarResposta: " + fpReq->Header());
    Owner().SetEstadoResp(respProcessando);
    if (fpResp->QtdLinhasComprovante() < 1) {
        if (!fpResp->TextoEspecialOperador().empty()) {
            Owner().DoExibeMsg(opmOK, fpResp->TextoEspecialOperador());
        }
        return;
    }
    TIpeTEFDRespostasPendentes& pendentes = Owner().RespostasPendentes();
    // This receipt is printed and settled on its own; card payments of the sale already
    // pending stay pending for their own receipts and confirmation.
    auto anteriores = pendentes.Retirar();
    try {
        auto copia = std::make_unique<TIpeTEFDRespTXT>();
        copia->Assign(*fpResp);
        pendentes.Add(std::move(copia));
        ImprimirRelatorio();
        if (Owner().OnDepoisConfirmarTransacoes) {
            Owner().OnDepoisConfirmarTransacoes(pendentes);
        }
        // The list is emptied before the earlier payments return, so this settled receipt is not
        // confirmed along with them. If printing fails, this step is skipped: the receipt stays in
        // the list, the earlier ones are put back and the error goes on to the caller.
        pendentes.Clear();
    } catch (...) {
        pendentes.DevolverNoInicio(std::move(anteriores));
        throw;
    }
    pendentes.DevolverNoInicio(std::move(anteriores));
}

bool TIpeTEFDClass::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) {
    TIpeTEFD& dono = Owner();
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    LerRespostaRequisicao();
    GravaLog(fName + " ProcessarRespostaPagamento: " + fpReq->Header() + " - " +
             IntToStr(fpReq->ID()) + " Indice: " + IndiceFPG_ECF +
             " Valor:" + FormatarValorTEF("0.00", Valor));
    const bool aprovada = fpResp->TransacaoAprovada();
    // True when this payment would have covered the whole balance: 50.00 against 50.00 is the last
    // one, 50.00 against 80.00 is not. A refusal then leads to the question about other payment
    // forms, provided earlier cards are pending.
    const bool ultimoPagamento = !(pendentes.SaldoRestante() > Valor);
    if (!aprovada) {
        ProcessarResposta();
        FinalizarResposta(true);
        if (ultimoPagamento && !pendentes.Vazia() &&
            dono.DoExibeMsg(opmYesNo, "Gostaria de continuar a transação com outra(s) forma(s) "
                                      "de pagamento ?") != mrYes) {
            // A printer error while cancelling the coupon is ignored so that the pending card
            // transactions are still undone.
            try {
                dono.ComandarECF(opeCancelaCupom);
            } catch (const EIpeTEFDECF&) {
            }
            dono.CancelarTransacoesPendentes();
        }
        return false;
    }

    fpResp->SetIndiceFPG_ECF(IndiceFPG_ECF);
    std::string backup;
    // The approval is copied to a backup before anything else can fail, so a crash from here on
    // leaves a record to settle.
    CopiarResposta(backup);
    if (!ValorAprovadoConfere(Valor)) {
        return false;
    }
    auto nova = std::make_unique<TIpeTEFDRespTXT>();
    nova->SetArqRespPendente(dono.ArqResp());
    nova->SetViaClienteReduzida(dono.ImprimirViaClienteReduzida);
    nova->Assign(*fpResp);
    // The list owns the copy, and this pointer only refers to it. It must not be used once the
    // pending transactions have been cancelled or cleared.
    TIpeTEFDResp* pendente = pendentes.Add(std::move(nova));

    if (dono.AutoEfetuarPagamento()) {
        bool registrado = false;
        while (!registrado) {
            // Remembers whether the input was free before this attempt, so that only a lock made
            // here is released and one set by the caller stays.
            const bool tecladoLivre = !dono.TecladoBloqueado();
            try {
                dono.BloquearMouseTeclado(true);
                dono.ECFPagamento(IndiceFPG_ECF, Valor);
                // The balance is reduced only after the printer has accepted the payment, so a
                // failed attempt that is repeated does not subtract the value twice.
                pendentes.SaldoAPagar = ArredondaTEF(pendentes.SaldoAPagar - Valor);
                const bool chequeGerencial = pendente->Header() == "CHQ" && dono.CHQEmGerencial;
                // Count already includes this response, so the first payment gets order 2 here. A
                // cheque printed in the management report gets 999 instead.
                pendente->SetOrdemPagamento(chequeGerencial ? 999 : pendentes.Count() + 1);
                registrado = true;
            } catch (const EIpeTEFDECF&) {
                if (tecladoLivre) {
                    dono.BloquearMouseTeclado(false);
                }
                if (dono.DoExibeMsg(opmYesNo, MsgErroImpressaoTEF) != mrYes) {
                    try {
                        dono.ComandarECF(opeCancelaCupom);
                    } catch (const EIpeTEFDECF&) {
                    }
                    dono.CancelarTransacoesPendentes();
                    return false;
                }
                continue;
            } catch (...) {
                if (tecladoLivre) {
                    dono.BloquearMouseTeclado(false);
                }
                throw;
            }
            if (tecladoLivre) {
                dono.BloquearMouseTeclado(false);
            }
        }
    }
    FinalizarResposta(false);
    if (dono.AutoFinalizarCupom() && pendentes.SaldoRestante() <= 0) {
        dono.FinalizarCupom(false);
        if (pendentes.Vazia()) {
            // The coupon was given up and the payment undone with it.
            return false;
        }
        dono.ImprimirTransacoesPendentes();
    }
    return true;
}

bool TIpeTEFDClass::ValorAprovadoConfere(double Valor) {
    // Compares the sale part of the approval with the request. For 100.00 asked, a total of 120.00
    // with 20.00 withdrawn gives 100.00, and so does a total of 90.00 with a 10.00 discount.
    const double aprovado =
        ArredondaTEF(fpResp->ValorTotal() - fpResp->Saque() + fpResp->Desconto());
    if (aprovado == ArredondaTEF(Valor)) {
        return true;
    }
    GravaLog(fName + " Valor aprovado " + FormatarValorTEF("0.00", aprovado) +
             " diferente do solicitado " + FormatarValorTEF("0.00", Valor));
    if (!ArquivoTEFExiste(fpResp->ArqBackup())) {
        // The undoing must survive a crash like any approval.
        std::string backup;
        CopiarResposta(backup);
    }
    Owner().DoExibeMsg(opmOK, "Valor aprovado pelo TEF (R$ " + FormatarValorTEF("0.00", aprovado) +
                                  ") diferente do valor solicitado (R$ " +
                                  FormatarValorTEF("0.00", Valor) +
                                  ").\r\n"
                                  "A transação será desfeita.");
    // The copy carries the data needed for the undo, because FinalizarResposta clears the
    // original. After a false result the caller must stop, as fpResp no longer holds the
    // transaction.
    auto diferente = CriarResposta(fpTipo);
    diferente->Assign(*fpResp);
    FinalizarResposta(true);
    DesfazerResposta(*diferente);
    return false;
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDClassTXT

TIpeTEFDClassTXT::TIpeTEFDClassTXT(TIpeTEFD* AOwner) : TIpeTEFDClass(AOwner) {
    // Replaces the base response with the text form, which also turns on the format, header and
    // identifier checks that are skipped for other kinds.
    SubstituirResposta(std::make_unique<TIpeTEFDRespTXT>());
}

void TIpeTEFDClassTXT::DefinirTipo(TIpeTEFDTipo Tipo) {
    // The type is set on the object and on its current response together, so both name the same
    // manager before the first answer is read.
    SetTipo(Tipo);
    fpResp->SetTipoGP(Tipo);
}
