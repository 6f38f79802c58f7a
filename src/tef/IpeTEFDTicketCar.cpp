/*
 * Runs card operations by exchanging files with a client program that is started anew each time.
 * OperacaoTicketCar writes the request, starts the client, and AguardarResposta polls for the
 * status file and loads the answer into fConteudoRet and fConteudoResp. An ADM answer is printed
 * at once, while a CRT answer is rebuilt into fpResp and then registered as a pending payment.
 * Failures leave as exceptions, so the steps after OperacaoTicketCar can rely on a complete
 * answer.
 */
#include "IpeTEFDTicketCar.h"

#include "IpeTEFDUtil.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

#include <cmath>

TIpeTEFDTicketCar::TIpeTEFDTicketCar(TIpeTEFD* AOwner) : TIpeTEFDClass(AOwner) {
    SetTipo(gpTicketCar);
    SetName("TicketCar");
    SetArqReq(R"(C:\TCS\TX\INTTCS.001)");
    SetArqTemp(R"(C:\TCS\TX\INTTCS.tmp)");
    SetArqResp(R"(C:\TCS\RX\INTTCS.001)");
    SetArqSTS(R"(C:\TCS\RX\INTTCS.RET)");
    SetGPExeName(R"(C:\TCS\tcs.exe)");
    // Registration precedes the CriarResposta call below, which asks for this same type.
    // MontarResposta casts fpResp to that class without a check, so the two must stay in step.
    RegistrarClasseResposta(gpTicketCar, [] { return std::make_unique<TIpeTEFDRespTicketCar>(); });
    SubstituirResposta(CriarResposta(gpTicketCar));
}

void TIpeTEFDTicketCar::AtivarGP() {
    throw EIpeTEFDErro("TicketCar não pode ser ativado localmente");
}

bool TIpeTEFDTicketCar::CRT(double Valor, const std::string& IndiceFPG_ECF,
                            const std::string& DocumentoVinculado, int /*Moeda*/) {
    VerificarTransacaoPagamento(Valor);
    OperacaoTicketCar("CRT", DocumentoVinculado, Valor);
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TIpeTEFDTicketCar::ADM() {
    OperacaoTicketCar("ADM", "", 0);
    return true;
}

// The blank object passed here fixes the concrete type of the pending entry;
// RegistrarPagamentoPendente fills it from fpResp and hands it to the pending list.
bool TIpeTEFDTicketCar::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) {
    return RegistrarPagamentoPendente(*this, std::make_unique<TIpeTEFDRespTicketCar>(),
                                      IndiceFPG_ECF, Valor, MsgImpressoraNaoResponde);
}

std::string TIpeTEFDTicketCar::Requisicao(const std::string& Operacao, double Valor) {
    // DateOf gives midnight, so this is the second of the day: 01:00:10 gives 3610.
    const std::string segundos = IntToStr(SegundosEntreTEF(Now(), DateOf(Now())));
    TIpeTEFDArquivo req;
    if (Operacao == "ADM") {
        // A price update sends the plain product list, one CRLF-ended line per product, instead of
        // numbered fields. Without a handler the request is empty. The same flag adds /A to the
        // client's arguments.
        if (AtualizaPrecos) {
            std::vector<std::string> lista;
            if (OnObtemListaProdutos) {
                OnObtemListaProdutos(lista);
            }
            std::string texto;
            for (const auto& linha : lista) {
                texto += linha + "\r\n";
            }
            return texto;
        }
        req.GravaInformacao(500, 0, "ADM");
        req.GravaInformacao(501, 0, segundos);
        req.GravaInformacao(999, 999, "0");
        return req.Texto();
    }
    // These defaults are what gets sent when no OnObtemDadosVenda handler is set.
    int numGNF = 0, numCOO = 0, numCNF = 0, codProduto = 0, indProdServ = 0, indISS = 0,
        posTotalizador = 0;
    std::string codTCS, descricaoProduto;
    double quantProduto = 0, vlrDesconto = 0, vlrUnitario = 0;
    if (OnObtemDadosVenda) {
        OnObtemDadosVenda(numGNF, numCOO, numCNF, codProduto, indProdServ, indISS, posTotalizador,
                          codTCS, descricaoProduto, quantProduto, vlrDesconto, vlrUnitario);
    }
    // Decimals travel as scaled whole numbers: a value of 12.34 times 100 is sent as 1234, while
    // the unit price keeps three decimals, so 3.459 is sent as 3459.
    auto inteiro = [](double v) { return FormatFloat("0", v, TFormatSettings::Brazilian()); };
    req.GravaInformacao(500, 0, "CRT");
    req.GravaInformacao(501, 0, segundos);
    req.GravaInformacao(502, 0, IntToStr(NumCaixa));
    req.GravaInformacao(503, 0, IntToStr(numGNF));
    req.GravaInformacao(504, 0, IntToStr(numCOO));
    req.GravaInformacao(505, 0, IntToStr(NumLoja));
    req.GravaInformacao(506, 0, codTCS);
    req.GravaInformacao(507, 0, inteiro(quantProduto * 100));
    req.GravaInformacao(508, 0, inteiro(vlrDesconto * 100));
    req.GravaInformacao(509, 0, IntToStr(codProduto));
    req.GravaInformacao(509, 1, descricaoProduto);
    req.GravaInformacao(510, 0, inteiro(Valor * 100));
    req.GravaInformacao(518, 0, IntToStr(indProdServ));
    req.GravaInformacao(519, 0, inteiro(vlrUnitario * 1000));
    req.GravaInformacao(520, 0, IntToStr(indISS));
    req.GravaInformacao(521, 0, IntToStr(numCNF));
    req.GravaInformacao(522, 0, IntToStr(posTotalizador));
    req.GravaInformacao(999, 999, "0");
    return req.Texto();
}

void TIpeTEFDTicketCar::OperacaoTicketCar(const std::string& Operacao,
                                          const std::string& DocumentoVinculado, double Valor) {
    // Must run before the request is written, because it deletes all four exchange files. It also
    // advances fpIDSeq, which MontarResposta stores later.
    const std::string hora =
        IniciarOperacaoArquivo(*this, Operacao, DocumentoVinculado, Valor, fpIDSeq);

    GravarTextoTEF(fArqTmp, Requisicao(Operacao, Valor));
    // The request appears under its final name only once it is fully written, so the client cannot
    // pick up half a file.
    RenomearArquivoTEF(fArqTmp, fArqReq);
    std::vector<std::string> argumentos;
    if (AtualizaPrecos) {
        argumentos.push_back("/A");
    }
    bool ok = false;
    try {
        if (!Owner().Ambiente().IniciarPrograma(CaminhoArquivoTEF(fGPExeName), argumentos)) {
            throw EIpeTEFDGPNaoResponde("Não foi possível iniciar o cliente TicketCar:\r\n" +
                                        fGPExeName);
        }
        ok = AguardarResposta();
    } catch (...) {
        // The request is removed on failure as well as on success, so a later start of the client
        // does not find an old one.
        ApagarArquivo(fArqReq);
        throw;
    }
    ApagarArquivo(fArqReq);
    if (!ok) {
        // The text is empty because AguardarResposta has already shown the client's message.
        throw EIpeTEFDErro("");
    }

    fpResp->Clear();
    const std::vector<std::string> linhas = LinhasComprovante();
    if (Operacao == "ADM") {
        ImprimirLinhas(linhas);
    } else {
        MontarResposta(DocumentoVinculado, Valor, hora);
    }
}

// Returns true once the response is loaded and false when the client reported an error; an
// interrupted wait or a missing response file throws.
bool TIpeTEFDTicketCar::AguardarResposta() {
    const TDateTime inicio = Now();
    // TDateTime counts days, hence the division by 86400 seconds. ContinuarAguardando moves this
    // limit when the operator agrees to wait longer.
    TDateTime limite = inicio + Owner().EsperaResposta / 86400.0;
    bool interromper = false;
    fpAguardandoResposta = true;
    try {
        while (!ArquivoTEFExiste(fArqSTS) && !interromper) {
            EsperarPasso("", inicio, interromper);
            // The short circuit skips the timeout question if the wait was already interrupted.
            interromper = interromper || !ContinuarAguardando(*this, inicio, limite);
        }
    } catch (...) {
        // Left set, this flag would make IniciarOperacaoArquivo refuse every later operation.
        fpAguardandoResposta = false;
        throw;
    }
    fpAguardandoResposta = false;
    AvisarFimEspera("", interromper);
    // Tests the file, not interromper, so an answer that arrives just as the wait is interrupted
    // is still used.
    if (!ArquivoTEFExiste(fArqSTS)) {
        throw EIpeTEFDGPNaoResponde("Espera pela resposta do TicketCar interrompida");
    }
    fConteudoRet.LeArquivo(fArqSTS);
    if (fConteudoRet.LeInformacao(517, 0).AsInteger() != 0) {
        const std::string erro = fConteudoRet.LeInformacao(517, 1).AsString();
        ApagarArquivo(fArqSTS);
        Owner().DoExibeMsg(opmOK, erro);
        return false;
    }
    if (!ArquivoTEFExiste(fArqResp)) {
        ApagarArquivo(fArqSTS);
        throw EIpeTEFDErro("Arquivo de resposta do TicketCar não encontrado:\r\n" + fArqResp);
    }
    fConteudoResp.LeArquivo(fArqResp);
    ApagarArquivo(fArqSTS);
    ApagarArquivo(fArqResp);
    return true;
}

std::vector<std::string> TIpeTEFDTicketCar::LinhasComprovante() {
    std::vector<std::string> linhas;
    const int quantidade = fConteudoResp.LeInformacao(514, 0).AsInteger();
    for (int i = 1; i <= quantidade && i <= 999; ++i) {
        const int indice = fConteudoResp.LocalizarLinha(515, static_cast<std::int16_t>(i));
        if (indice < 0) {
            continue;
        }
        // A line read as "ABC" with its quotes becomes ABC; one shorter than two characters
        // becomes an empty line and is kept.
        std::string linha =
            fConteudoResp.LeInformacao(515, static_cast<std::int16_t>(i)).AsString();
        // One enclosing character at each end.
        linha = linha.size() >= 2 ? linha.substr(1, linha.size() - 2) : std::string();
        linhas.push_back(linha);
    }
    return linhas;
}

void TIpeTEFDTicketCar::MontarResposta(const std::string& DocumentoVinculado, double Valor,
                                       const std::string& Hora) {
    auto& resp = static_cast<TIpeTEFDRespTicketCar&>(*fpResp);
    const std::vector<std::string> linhas = LinhasComprovante();
    // The client's fields are copied first so that the values written below are added on top of
    // them.
    resp.Conteudo().Assign(fConteudoResp);
    resp.GravaInformacao(134, Hora);
    resp.GravaInformacao(102, "T.E.F.");
    resp.GravaInformacao(121, JoinStrings(linhas, "\r\n"));
    TIpeTEFDArquivo& conteudo = resp.Conteudo();
    conteudo.GravaInformacao(899, 100, "CRT");
    conteudo.GravaInformacao(899, 101, IntToStr(fpIDSeq));
    conteudo.GravaInformacao(899, 102, DocumentoVinculado);
    // Rounding matters: 4.35 * 100 is slightly below 435 in binary, and truncation would lose a
    // cent.
    conteudo.GravaInformacao(899, 103, IntToStr(std::llround(Valor * 100)));
    conteudo.GravaInformacao(899, 104, "CRT");
    resp.SetTipoGP(gpTicketCar);
    // Comes last because the properties are taken from the content assembled above.
    resp.ConteudoToProperty();
}

void TIpeTEFDTicketCar::ImprimirLinhas(const std::vector<std::string>& Linhas) {
    std::string backup;
    CopiarResposta(backup);
    ImprimirLinhasGerencial(Owner(), Linhas, MsgImpressoraNaoResponde);
}

void TIpeTEFDTicketCar::ConfirmarEReimprimirTransacoesPendentesTicketCar() {
    // fDocumentosProcessados outlives the call, so a document handled earlier is not confirmed
    // again by this object. CNF does nothing in this class, which leaves deleting the backups and
    // showing the message.
    ConfirmarBackupsPorDocumento(*this, ArquivosBackup(), fDocumentosProcessados);
}
