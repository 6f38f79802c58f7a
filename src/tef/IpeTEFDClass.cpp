#include "IpeTEFDClass.h"
#include "IpeTEFDInterno.h"

#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace IpeTEFDInterno;

// ---------------------------------------------------------------------------------------
// TIpeTEFDClass

namespace {

std::map<TIpeTEFDTipo, TIpeTEFDClass::TFabricaResposta>& FabricasResposta() {
    static std::map<TIpeTEFDTipo, TIpeTEFDClass::TFabricaResposta> fabricas;
    return fabricas;
}

// Clears a wait flag however the wait ends.
class TEsperaEmCurso {
public:
    explicit TEsperaEmCurso(bool& Flag) : fFlag(Flag) { fFlag = true; }
    ~TEsperaEmCurso() { fFlag = false; }
    TEsperaEmCurso(const TEsperaEmCurso&) = delete;
    TEsperaEmCurso& operator=(const TEsperaEmCurso&) = delete;

private:
    bool& fFlag;
};

// Points at the response whose settling request is under way while it runs.
class TLiquidacaoEmCurso {
public:
    TLiquidacaoEmCurso(TIpeTEFDResp*& Ponteiro, TIpeTEFDResp* Resposta)
        : fPonteiro(Ponteiro), fAnterior(Ponteiro) {
        fPonteiro = Resposta;
    }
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
    return digitos.size() >= 3 ? digitos : PadLeft(digitos, 3, '0');
}

// Every line of an exchange file is "ddd-sss = value" (three or more digits each side; a line
// ending in " =" has an empty value); blank lines are allowed.
bool LinhasBemFormadas(const TIpeTEFDArquivo& Arquivo) {
    for (const auto& linha : Arquivo.Conteudo()) {
        if (Trim(linha).empty()) {
            continue;
        }
        const auto separador = (linha + " ").find(" = ");
        const auto hifen = linha.find('-');
        if (separador == std::string::npos || hifen == std::string::npos || hifen < 3 ||
            hifen > separador || separador - hifen - 1 < 3) {
            return false;
        }
        for (size_t i = 0; i < separador; ++i) {
            if (i != hifen && (linha[i] < '0' || linha[i] > '9')) {
                return false;
            }
        }
    }
    return true;
}

bool TemTrailer(const TIpeTEFDArquivo& Arquivo) {
    return Arquivo.LocalizarLinha(CampoTEF::Trailer, 999) >= 0;
}

// Whether an exchange file holds a request of that header for that transaction.
bool RequisicaoDe(const std::string& Arquivo, const std::string& Header, const std::string& NSU) {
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

// Removes a file and tells whether this call removed it.
bool Retirar(const std::string& Arquivo) {
    std::error_code ec;
    return !Arquivo.empty() && fs::remove(CaminhoArquivoTEF(Arquivo), ec);
}

void AvisarTransacaoDesfeita(TIpeTEFD& Dono, TIpeTEFDTipo Tipo, const std::string& Rede,
                             const std::string& NSU, double Valor) {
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

} // namespace

void TIpeTEFDClass::RegistrarClasseResposta(TIpeTEFDTipo Tipo, TFabricaResposta Fabrica) {
    FabricasResposta()[Tipo] = std::move(Fabrica);
}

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
    fpIDSeq = SegundosEntreTEF(Now(), DateOf(Now()));
    fpReq = std::make_unique<TIpeTEFDReq>();
    fpResp = std::make_unique<TIpeTEFDResp>();
    fOwner->SetEstadoReq(reqNenhum);
    fOwner->SetEstadoResp(respNenhum);
}

TIpeTEFDClass::~TIpeTEFDClass() = default;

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
    ResolverLiquidacoesInterrompidas();
    ApagarArquivo(fArqTmp);
    ApagarArquivo(fArqReq);
    ApagarArquivo(fArqSTS);
    fpInicializado = true;
    GravaLog(fName + " Inicializado");
    if (ArquivoTEFExiste(fArqResp)) {
        fpResp->LeArquivo(fArqResp);
        const std::string status =
            UpperCase(Trim(fpResp->LeInformacao(CampoTEF::StatusTransacao, 0).AsString()));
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
    if (!Owner().Ambiente().IniciarPrograma(CaminhoArquivoTEF(fGPExeName))) {
        GravaLog(fName + " AtivarGP: não foi possível iniciar " + fGPExeName);
    }
    Owner().Ambiente().Sleep(2000);
    Owner().RestaurarFocoAplicacao();
}

void TIpeTEFDClass::IniciarRequisicao(const std::string& AHeader, int AID) {
    if (fpAguardandoResposta) {
        throw EIpeTEFDErro("Requisição anterior não concluida");
    }
    GravaLog(fName + " IniciarRequisicao: " + AHeader);
    VerificaInicializado();
    if ((AHeader == "CRT" || AHeader == "CHQ") && Owner().MultiplosCartoes()) {
        ConfirmarTransacoesAnteriores();
    }
    if (AHeader != "ATV") {
        VerificaAtivo();
    }
    AcertarArquivosDeixados();
    Owner().SetEstadoReq(reqIniciando);
    fpReq->Clear();
    fpResp->Clear();
    ApagarArquivo(fArqTmp);
    ApagarArquivo(fArqReq);
    ApagarArquivo(fArqResp);
    ApagarArquivo(fArqSTS);
    fpIDSeq = AID >= 1 ? AID : fpIDSeq + 1;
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

void TIpeTEFDClass::EsperarPasso(const std::string& Arquivo, TDateTime Inicio, bool& Interromper) {
    Owner().Ambiente().AguardarArquivo(CaminhoArquivoTEF(Arquivo), Owner().EsperaSleep());
    Owner().Ambiente().ProcessarMensagens();
    if (Owner().OnAguardaResp) {
        Owner().OnAguardaResp(Arquivo, SegundosEntreTEF(Now(), Inicio), Interromper);
    }
}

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
    if (Owner().OnAntesFinalizarRequisicao) {
        Owner().OnAntesFinalizarRequisicao(*fpReq);
    }
    GravaLog(prefixo + ", Fechando arquivo: " + fArqTmp);
    fpReq->GravaInformacao(CampoTEF::Trailer, 999, "0");
    fpReq->Conteudo().GravarArquivo(fArqTmp, true);
    if (LogDebug) {
        GravaLog(fpReq->Conteudo().Texto());
    }
    TIpeTEFDResp* liquidada = fpRespostaEmLiquidacao;
    if (liquidada != nullptr && liquidada->LiquidacaoEmCurso() == header) {
        liquidada->SetLiquidacaoEmCurso(header, true);
        liquidada->GravarBackup();
    }
    GravaLog(prefixo + ", Renomeando: " + fArqTmp + " para: " + fArqReq);
    std::error_code ec;
    fs::rename(CaminhoArquivoTEF(fArqTmp), CaminhoArquivoTEF(fArqReq), ec);
    if (ec) {
        throw EIpeTEFDArquivo("Erro ao Renomear:\r\n" + fArqTmp + "para:" + "\r\n" + fArqReq);
    }

    Owner().SetEstadoReq(reqAguardandoResposta);
    const TDateTime inicio = Now();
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
        if (Retirar(fArqReq) && liquidada != nullptr && liquidada->LiquidacaoEntregue()) {
            liquidada->SetLiquidacaoEmCurso(header, false);
            liquidada->GravarBackup();
        }
        throw EIpeTEFDGPNaoResponde("O gerenciador padrão " + fName + " não está ativo !");
    }
    Owner().SetEstadoReq(reqConferindoResposta);
    GravaLog(prefixo + ", Verificando conteudo de: " + fArqSTS);
    fpResp->LeArquivo(fArqSTS);
    ApagarArquivo(fArqTmp);
    if (VerificarRespostaRequisicao()) {
        ApagarArquivo(fArqSTS);
        Owner().SetEstadoReq(reqFinalizada);
        return;
    }
    PorDeLado(fArqSTS, "Status de outra requisição recebido do Gerenciador Padrão " + fName);
    // A response file beside a status of another request is no answer to this one; it is
    // kept (an approved one as a backup to be undone) rather than removed unread.
    GuardarRespostaDeixada("Resposta de outra requisição recebida do Gerenciador Padrão " + fName);
    fpReq->Clear();
    fpResp->Clear();
    throw EIpeTEFDSTSInvalido("Falha na comunicação com o Gereciador Padrão: " + fName);
}

bool TIpeTEFDClass::VerificarRespostaRequisicao() {
    if (dynamic_cast<TIpeTEFDRespTXT*>(fpResp.get()) == nullptr) {
        return true;
    }
    return fpResp->Header() == fpReq->Header() && fpResp->ID() == fpReq->ID() &&
           !fpResp->Trailer().empty();
}

bool TIpeTEFDClass::AguardarRespostaCompleta(bool& Interromper) {
    TIpeTEFD& dono = Owner();
    const TDateTime inicio = Now();
    TDateTime limite = inicio + dono.EsperaResposta / 86400.0;
    while (!Interromper) {
        EsperarPasso(fArqResp, inicio, Interromper);
        if (ArquivoTEFExiste(fArqResp)) {
            try {
                fpResp->LeArquivo(fArqResp);
            } catch (const EIpeTEFDArquivo&) {
                fpResp->Clear(); // gone between the check and the read
            }
            // A writer that does not rename its file into place is still writing until the
            // trailer is there.
            if (TemTrailer(fpResp->Conteudo())) {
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
        if (!recebido) {
            fpResp->LeArquivo(fArqResp);
        }
        const bool bemFormada = dynamic_cast<TIpeTEFDRespTXT*>(fpResp.get()) == nullptr ||
                                LinhasBemFormadas(fpResp->Conteudo());
        valida = bemFormada && VerificarRespostaRequisicao();
        if (!valida) {
            GravaLog(prefixo + ", Arquivo inválido desprezado: \"" + fArqResp + "\"" +
                     (LogDebug ? "\r\n" + fpResp->Conteudo().Texto() : std::string()));
            fpResp->Clear();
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
        if (dynamic_cast<TIpeTEFDClassTXT*>(this) != nullptr && ArredondaTEF(Valor) != saldo &&
            maximo - pendentes.Count() < 2) {
            throw EIpeTEFDErro(limite + "\r\n" +
                               "Esta Operação TEF deve ser igual ao Saldo a Pagar");
        }
    }
}

void TIpeTEFDClass::ATV() {
    IniciarRequisicao("ATV");
    FinalizarRequisicao();
}

bool TIpeTEFDClass::ADM() {
    IniciarRequisicao("ADM");
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
}

bool TIpeTEFDClass::CRT(double Valor, const std::string& IndiceFPG_ECF,
                        const std::string& DocumentoVinculado, int Moeda) {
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
    if (fpResp->QtdLinhasComprovante() < 1 && Trim(fpResp->StatusTransacao()) == "0") {
        ProcessarResposta();
    }
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TIpeTEFDClass::CNC() {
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
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
}

bool TIpeTEFDClass::CNC(const std::string& Rede, const std::string& NSU,
                        TDateTime DataHoraTransacao, double Valor) {
    IniciarRequisicao("CNC");
    fpReq->SetValorTotal(Valor);
    fpReq->SetRede(Rede);
    fpReq->SetNSU(NSU);
    fpReq->SetDataHoraTransacaoComprovante(DataHoraTransacao);
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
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
    AvisarTransacaoDesfeita(Owner(), fpTipo, rede, nsu, Valor);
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
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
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
    const bool ultimoPagamento = !(pendentes.SaldoRestante() > Valor);
    if (!aprovada) {
        ProcessarResposta();
        FinalizarResposta(true);
        if (ultimoPagamento && !pendentes.Vazia() &&
            dono.DoExibeMsg(opmYesNo, "Gostaria de continuar a transação com outra(s) forma(s) "
                                      "de pagamento ?") != mrYes) {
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
    CopiarResposta(backup);
    const double aprovado =
        ArredondaTEF(fpResp->ValorTotal() - fpResp->Saque() + fpResp->Desconto());
    if (aprovado != ArredondaTEF(Valor)) {
        // An approval of another amount settles nothing: it is undone, never confirmed.
        dono.DoExibeMsg(opmOK, "Valor aprovado pelo TEF (R$ " + FormatarValorTEF("0.00", aprovado) +
                                   ") diferente do valor solicitado (R$ " +
                                   FormatarValorTEF("0.00", Valor) +
                                   ").\r\n"
                                   "A transação será desfeita.");
        auto diferente = CriarResposta(fpTipo);
        diferente->Assign(*fpResp);
        FinalizarResposta(true);
        DesfazerResposta(*diferente);
        return false;
    }
    auto nova = std::make_unique<TIpeTEFDRespTXT>();
    nova->SetArqRespPendente(dono.ArqResp());
    nova->SetViaClienteReduzida(dono.ImprimirViaClienteReduzida);
    nova->Assign(*fpResp);
    TIpeTEFDResp* pendente = pendentes.Add(std::move(nova));

    if (dono.AutoEfetuarPagamento()) {
        bool registrado = false;
        while (!registrado) {
            const bool tecladoLivre = !dono.TecladoBloqueado();
            try {
                dono.BloquearMouseTeclado(true);
                dono.ECFPagamento(IndiceFPG_ECF, Valor);
                pendentes.SaldoAPagar = ArredondaTEF(pendentes.SaldoAPagar - Valor);
                const bool chequeGerencial = pendente->Header() == "CHQ" && dono.CHQEmGerencial;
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
    fpResp->Conteudo().GravarArquivo(arquivo, true, true);
    fpResp->SetArqBackup(arquivo);
    ArqBackup = arquivo;
}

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

std::string TIpeTEFDClass::GuardarRespostaDeixada(const std::string& Motivo) {
    if (!ArquivoTEFExiste(fArqResp)) {
        return {};
    }
    auto deixada = CriarResposta(fpTipo);
    try {
        deixada->LeArquivo(fArqResp);
    } catch (const EIpeTEFDArquivo&) {
        return {};
    }
    const TIpeTEFDArquivo& conteudo = deixada->Conteudo();
    if (!TemTrailer(conteudo) || !LinhasBemFormadas(conteudo)) {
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
    deixada->Conteudo().GravarArquivo(arquivo, true, true);
    ApagarArquivo(fArqResp);
    if (!Motivo.empty()) {
        Owner().DoExibeMsg(opmOK, Motivo + "\r\nArquivo guardado em:\r\n" + arquivo);
    }
    return arquivo;
}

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
    } catch (const EIpeTEFDArquivo&) {
        return;
    }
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
    resposta->LeArquivo(backup);
    resposta->SetArqBackup(backup);
    DesfazerResposta(*resposta);
}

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
        const bool naoTomada =
            naoEnviada || (RequisicaoDe(fArqReq, header, resposta->NSU()) && Retirar(fArqReq));
        GravaLog(fName + " Liquidacao interrompida: " + header + " NSU: " + resposta->NSU() +
                 (naoTomada ? " não entregue" : " entregue"));
        if (naoTomada) {
            resposta->SetLiquidacaoEmCurso(header, false);
            resposta->GravarBackup();
        } else if (header == "NCN") {
            ApagarArquivo(arquivo);
            AvisarTransacaoDesfeita(Owner(), fpTipo, resposta->Rede(), resposta->NSU(),
                                    resposta->ValorTotal());
        } else {
            resposta->SetLiquidacaoEmCurso("", false);
            resposta->SetCNFEnviado(true);
            resposta->GravarBackup();
        }
    }
}

void TIpeTEFDClass::ConfirmarResposta(TIpeTEFDResp& Resposta, bool Final) {
    if (Final) {
        Resposta.SetConfirmacaoFinal(true);
    }
    Resposta.SetLiquidacaoEmCurso("CNF", false);
    Resposta.GravarBackup();
    {
        TLiquidacaoEmCurso emCurso(fpRespostaEmLiquidacao, &Resposta);
        CNF(Resposta.Rede(), Resposta.NSU(), Resposta.Finalizacao(), Resposta.DocumentoVinculado());
    }
    Resposta.SetLiquidacaoEmCurso("", false);
    Resposta.SetCNFEnviado(true);
    Resposta.GravarBackup();
}

void TIpeTEFDClass::DesfazerResposta(TIpeTEFDResp& Resposta) {
    Resposta.SetLiquidacaoEmCurso("NCN", false);
    Resposta.GravarBackup();
    {
        TLiquidacaoEmCurso emCurso(fpRespostaEmLiquidacao, &Resposta);
        NCN(Resposta.Rede(), Resposta.NSU(), Resposta.Finalizacao(), Resposta.ValorTotal(),
            Resposta.DocumentoVinculado());
    }
    ApagarArquivo(Resposta.ArqBackup());
}

std::vector<std::string> TIpeTEFDClass::ArquivosBackup() const {
    std::vector<std::string> arquivos;
    const std::string prefixo = "Ipe_" + fName + "_";
    std::error_code ec;
    for (const auto& entrada :
         fs::directory_iterator(CaminhoArquivoTEF(Owner().PathBackup()), ec)) {
        const std::string nome = entrada.path().filename().string();
        if (entrada.is_regular_file() && nome.compare(0, prefixo.size(), prefixo) == 0 &&
            EndsText(".tef", nome)) {
            arquivos.push_back(entrada.path().string());
        }
    }
    std::sort(arquivos.begin(), arquivos.end());
    return arquivos;
}

bool TIpeTEFDClass::ImprimirRelatorioUmaVez() {
    TIpeTEFD& dono = Owner();
    dono.LiberarECF(TIpeTEFDCupomAberto::Cancelar);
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
                impresso = ImprimirRelatorioUmaVez();
            } catch (const EIpeTEFDECF&) {
            }
            if (!impresso && dono.DoExibeMsg(opmYesNo, MsgErroImpressaoTEF) != mrYes) {
                break;
            }
        }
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
    if (!impresso) {
        throw EIpeTEFDECF("Impressão de Relatório Falhou");
    }
}

void TIpeTEFDClass::VerificarTransacoesPendentesClass(bool aVerificarCupom) {
    if (aVerificarCupom) {
        const char estado = Owner().EstadoECF();
        Owner().SetGPAtual(fpTipo);
        if (estado != 'N' && estado != 'O' && estado != 'P' && estado != 'V') {
            ConfirmarEReimprimirTransacoesPendentes();
            return;
        }
    }
    CancelarTransacoesPendentesClass();
}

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
        if (!resposta->CNFEnviado()) {
            ConfirmarResposta(*resposta, true); // never a second time
        }
        const std::string nsu = Trim(resposta->NSU());
        pendentes.Add(std::move(resposta));
        if (!nsu.empty()) {
            nsus += "NSU: " + nsu + "\r\n";
        }
        ApagarArquivo(arquivo);
    }
    if (dono.OnDepoisConfirmarTransacoes && !pendentes.Vazia()) {
        dono.OnDepoisConfirmarTransacoes(pendentes);
    }
    pendentes.Clear();
    if (algumArquivo) {
        dono.DoExibeMsg(opmOK, "Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n" +
                                   nsus + "\r\n(Para Cielo utilizar os 6 últimos dígitos.)");
    }
}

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
    int superior = static_cast<int>(arquivos.size()) - 1;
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
        if (duplicada) {
            ApagarArquivo(arquivo);
            arquivos.erase(arquivos.begin());
            continue;
        }
        auto nova = CriarResposta(fpTipo);
        nova->Assign(*fpResp);
        nova->SetArqBackup(arquivo);
        if (dono.OnAntesCancelarTransacao) {
            dono.OnAntesCancelarTransacao(*nova);
        }
        if (nova->LiquidacaoEmCurso() == "CNF") {
            // A confirmation under way is finished, never turned into an undo.
            ConfirmarResposta(*nova, nova->ConfirmacaoFinal());
            fpResp->Assign(*nova);
        }
        if (nova->CNFEnviado() && nova->ConfirmacaoFinal()) {
            // Confirmed when the sale was settled: nothing is left to cancel.
        } else if (nova->CNFEnviado() && nova->Header() != "CHQ") {
            if (!CNC()) {
                throw EIpeTEFDErro("CNC nao efetuado");
            }
        } else {
            DesfazerResposta(*nova);
        }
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

void TIpeTEFDClass::ConfirmarTransacoesAnteriores() {
    TIpeTEFD& dono = Owner();
    GravaLog("ConfirmarTransacoesAnteriores");
    for (const auto& resposta : dono.RespostasPendentes()) {
        if (resposta->CNFEnviado() || resposta->TipoGP() != dono.GPAtual() ||
            !ItemNaLista(resposta->Header(), "CRT,CHQ", ',')) {
            continue;
        }
        ConfirmarResposta(*resposta, false);
        ApagarArquivo(resposta->ArqRespPendente());
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDClassTXT

TIpeTEFDClassTXT::TIpeTEFDClassTXT(TIpeTEFD* AOwner) : TIpeTEFDClass(AOwner) {
    SubstituirResposta(std::make_unique<TIpeTEFDRespTXT>());
}

void TIpeTEFDClassTXT::DefinirTipo(TIpeTEFDTipo Tipo) {
    SetTipo(Tipo);
    fpResp->SetTipoGP(Tipo);
}
