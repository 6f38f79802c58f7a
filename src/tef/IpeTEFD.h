#pragma once

#include "IpeTEFDAmbiente.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum TIpeTEFDTipo : std::uint8_t {
    gpNenhum,
    gpTefDial,
    gpTefDisc,
    gpHiperTef,
    gpCliSiTef,
    gpTefGpu,
    gpVeSPague,
    gpBanese,
    gpTefAuttar,
    gpGoodCard,
    gpFoxWin,
    gpCliDTEF,
    gpPetrocard,
    gpCrediShop,
    gpTicketCar,
    gpConvCard
};

enum TIpeTEFDReqEstado : std::uint8_t {
    reqNenhum,
    reqIniciando,
    reqCriandoArquivo,
    reqAguardandoResposta,
    reqConferindoResposta,
    reqFinalizada
};

enum TIpeTEFDRespEstado : std::uint8_t {
    respNenhum,
    respAguardandoResposta,
    respProcessando,
    respConcluida
};

enum TIpeTEFDOperacaoMensagem : std::uint8_t {
    opmOK,
    opmYesNo,
    opmExibirMsgOperador,
    opmRemoverMsgOperador,
    opmExibirMsgCliente,
    opmRemoverMsgCliente,
    opmDestaqueVia
};

enum TIpeTEFDOperacaoECF : std::uint8_t {
    opeAbreGerencial,
    opeFechaGerencial,
    opePulaLinhas,
    opeSubTotalizaCupom,
    opeFechaCupom,
    opeFechaVinculado,
    opeCancelaCupom,
    opeImprimePagamentos
};

enum TIpeTEFDTipoRelatorio : std::uint8_t { trGerencial, trVinculado };

enum TIpeTEFDInfoECF : std::uint8_t { ineSubTotal, ineEstadoECF, ineTotalAPagar };

// What freeing the ECF does with a fiscal coupon or non-fiscal receipt still open.
enum class TIpeTEFDCupomAberto : std::uint8_t { Finalizar, Cancelar, Manter };

// Identifier texts, as the run-time type information names the values.
std::string IdentificadorTipo(TIpeTEFDTipo Tipo);
std::string IdentificadorOperacaoMensagem(TIpeTEFDOperacaoMensagem Operacao);
std::string IdentificadorOperacaoECF(TIpeTEFDOperacaoECF Operacao);
std::string IdentificadorTipoRelatorio(TIpeTEFDTipoRelatorio Tipo);
std::string IdentificadorInfoECF(TIpeTEFDInfoECF Operacao);
// The value whose identifier equals the text ignoring case; -1 when none does.
int TipoPorIdentificador(const std::string& Identificador);

// Modal results of the operator's answers.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

class EIpeTEFDErro : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EIpeTEFDErro"; }
};
class EIpeTEFDGPNaoResponde : public EIpeTEFDErro {
public:
    using EIpeTEFDErro::EIpeTEFDErro;
    std::string ClassName() const override { return "EIpeTEFDGPNaoResponde"; }
};
class EIpeTEFDGPNaoInicializado : public EIpeTEFDErro {
public:
    using EIpeTEFDErro::EIpeTEFDErro;
    std::string ClassName() const override { return "EIpeTEFDGPNaoInicializado"; }
};
class EIpeTEFDSTSInvalido : public EIpeTEFDErro {
public:
    using EIpeTEFDErro::EIpeTEFDErro;
    std::string ClassName() const override { return "EIpeTEFDSTSInvalido"; }
};
class EIpeTEFDArquivo : public EIpeTEFDErro {
public:
    using EIpeTEFDErro::EIpeTEFDErro;
    std::string ClassName() const override { return "EIpeTEFDArquivo"; }
};
// A file beyond the size an exchange file may have: it is not read.
class EIpeTEFDArquivoGrande : public EIpeTEFDArquivo {
public:
    using EIpeTEFDArquivo::EIpeTEFDArquivo;
    std::string ClassName() const override { return "EIpeTEFDArquivoGrande"; }
};
// A provider that cannot undo or cancel an approved transaction from the point of sale;
// the message says why.
class EIpeTEFDNaoRevertida : public EIpeTEFDErro {
public:
    using EIpeTEFDErro::EIpeTEFDErro;
    std::string ClassName() const override { return "EIpeTEFDNaoRevertida"; }
};
class EIpeTEFDECF : public EIpeTEFDErro {
public:
    using EIpeTEFDErro::EIpeTEFDErro;
    std::string ClassName() const override { return "EIpeTEFDECF"; }
};

class TIpeTEFDClass;
class TIpeTEFDReq;
class TIpeTEFDResp;
class TIpeTEFDRespostasPendentes;

struct TIpeTEFDGrupoRespostasPendentes {
    std::string IndiceFPG_ECF;
    std::int32_t OrdemPagamento = 0;
    double Total = 0;
};
using TIpeTEFDArrayGrupoRespostasPendentes = std::vector<TIpeTEFDGrupoRespostasPendentes>;

// What is to become of an approved payment a previous run left: confirmed (its sale issued
// its document), undone or cancelled (it did not), or kept for later (not known yet).
enum TIpeTEFDDestino : std::uint8_t { dtDesfazer, dtConfirmar, dtManter };

// What became of one approved card transaction when it was settled.
enum class TIpeTEFDDesfecho : std::uint8_t {
    Confirmada,
    Desfeita,
    Cancelada,
    NaoRevertida,        // the provider or the client could not undo it: Motivo says why
    Mantida,             // kept for a later start
    ConfirmacaoPendente, // the client did not take the confirmation; it is sent again later
    Pendente             // the client did not take the undoing; it is tried again later
};

struct TIpeTEFDLiquidacao {
    TIpeTEFDTipo GP{};
    std::string Rede, NSU, ChaveVenda;
    int NumeroNFCe = 0;
    double Valor = 0;
    TIpeTEFDDesfecho Desfecho = TIpeTEFDDesfecho::Desfeita;
    std::string Motivo;
};

// Every setter trims; the software house is cut to 8 characters.
class TIpeTEFDIdentificacao {
public:
    const std::string& NomeAplicacao() const { return fNomeAplicacao; }
    const std::string& VersaoAplicacao() const { return fVersaoAplicacao; }
    const std::string& SoftwareHouse() const { return fSoftwareHouse; }
    const std::string& RazaoSocial() const { return fRazaoSocial; }
    const std::string& RegistroCertificacao() const { return fRegistroCertificacao; }
    void SetNomeAplicacao(const std::string& Valor);
    void SetVersaoAplicacao(const std::string& Valor);
    void SetSoftwareHouse(const std::string& Valor);
    void SetRazaoSocial(const std::string& Valor);
    void SetRegistroCertificacao(const std::string& Valor);

private:
    std::string fNomeAplicacao, fVersaoAplicacao, fSoftwareHouse, fRazaoSocial,
        fRegistroCertificacao;
};

using TIpeTEFDAguardaRespEvent =
    std::function<void(const std::string& Arquivo, int SegundosTimeOut, bool& Interromper)>;
using TIpeTEFDExibeMsg = std::function<void(
    TIpeTEFDOperacaoMensagem Operacao, const std::string& Mensagem, TModalResult& AModalResult)>;
using TIpeTEFDBloqueiaMouseTeclado = std::function<void(bool Bloqueia, bool& Tratado)>;
using TIpeTEFDExecutaAcao = std::function<void(bool& Tratado)>;
using TIpeTEFDComandaECF =
    std::function<void(TIpeTEFDOperacaoECF Operacao, TIpeTEFDResp& Resp, int& RetornoECF)>;
using TIpeTEFDComandaECFSubtotaliza = std::function<void(double DescAcre, int& RetornoECF)>;
using TIpeTEFDComandaECFPagamento =
    std::function<void(const std::string& IndiceECF, double Valor, int& RetornoECF)>;
using TIpeTEFDComandaECFAbreVinculado = std::function<void(
    const std::string& COO, const std::string& IndiceECF, double Valor, int& RetornoECF)>;
using TIpeTEFDComandaECFImprimeVia =
    std::function<void(TIpeTEFDTipoRelatorio TipoRelatorio, int Via,
                       const std::vector<std::string>& ImagemComprovante, int& RetornoECF)>;
using TIpeTEFDObterInfoECF = std::function<void(TIpeTEFDInfoECF Operacao, std::string& RetornoECF)>;
using TIpeTEFDAntesFinalizarReq = std::function<void(TIpeTEFDReq& Req)>;
using TIpeTEFDProcessarTransacoesPendentes =
    std::function<void(TIpeTEFDRespostasPendentes& RespostasPendentes)>;
using TIpeTEFDAntesCancelarTransacao = std::function<void(TIpeTEFDResp& RespostaPendente)>;
using TIpeTEFDMudaEstadoReq = std::function<void(TIpeTEFDReqEstado EstadoReq)>;
using TIpeTEFDMudaEstadoResp = std::function<void(TIpeTEFDRespEstado EstadoResp)>;
using TIpeTEFDGravarLog =
    std::function<void(TIpeTEFDTipo GP, const std::string& ALogLine, bool& Tratado)>;

// Deletes the file when the name is not empty; raises EIpeTEFDArquivo when it is still there.
void ApagarArquivo(const std::string& NomeArquivo);

// The TEF component: owns one instance of every provider, forwards the card operations to
// the current one, keeps the pending responses and is the providers' only way to the
// owner's fiscal printer (ECF) and user interface.
class TIpeTEFD {
public:
    using TFabricaProvedor = std::function<std::unique_ptr<TIpeTEFDClass>(TIpeTEFD& Owner)>;
    // Providers built outside this library (client-library and socket providers) join every
    // component created afterwards, in their place in the provider order.
    static void RegistrarProvedor(TIpeTEFDTipo Tipo, TFabricaProvedor Fabrica);

    TIpeTEFD();
    virtual ~TIpeTEFD();
    TIpeTEFD(const TIpeTEFD&) = delete;
    TIpeTEFD& operator=(const TIpeTEFD&) = delete;

    std::string About() const { return "IpeTEFD Ver: 4.3.9"; }
    int Tag = 0;

    // Settings.
    TIpeTEFDIdentificacao& Identificacao() { return fIdentificacao; }
    bool MultiplosCartoes() const { return fMultiplosCartoes; }
    void SetMultiplosCartoes(bool Valor);
    int NumeroMaximoCartoes() const { return fNumeroMaximoCartoes; }
    void SetNumeroMaximoCartoes(int Valor);
    bool AutoAtivarGP = true;
    bool ExibirMsgAutenticacao = true;
    bool AutoEfetuarPagamento() const { return fAutoEfetuarPagamento; }
    void SetAutoEfetuarPagamento(bool Valor);
    bool AutoFinalizarCupom() const { return fAutoFinalizarCupom; }
    void SetAutoFinalizarCupom(bool Valor);
    int NumVias() const { return fNumVias; }
    void SetNumVias(int Valor);
    bool ImprimirViaClienteReduzida = false;
    int EsperaSTS() const { return fEsperaSTS; }
    void SetEsperaSTS(int Valor);
    int EsperaSleep() const { return fEsperaSleep; }
    void SetEsperaSleep(int Valor);
    int EsperaMinimaMensagemFinal = 5;
    // Seconds of waiting for a response file before the operator is asked whether to keep
    // waiting; 0 waits without a limit.
    int EsperaResposta = 600;
    std::string PathBackup() const;
    void SetPathBackup(const std::string& Valor);
    const std::string& ArqLOG() const { return fArqLOG; }
    void SetArqLOG(const std::string& Valor);
    bool CHQEmGerencial = false;
    double TrocoMaximo = 0;
    bool SuportaSaque = true;
    bool SuportaDesconto = true;
    bool SuportaReajusteValor = false;
    bool ConfirmarAntesDosComprovantes = false;

    // Providers.
    TIpeTEFDClass* Provedor(TIpeTEFDTipo Tipo) const;
    const std::vector<std::unique_ptr<TIpeTEFDClass>>& TEFList() const { return fTEFList; }
    TIpeTEFDClass* TEFDial() const { return Provedor(gpTefDial); }
    TIpeTEFDClass* TEFDisc() const { return Provedor(gpTefDisc); }
    TIpeTEFDClass* TEFHiper() const { return Provedor(gpHiperTef); }
    TIpeTEFDClass* TEFCliSiTef() const { return Provedor(gpCliSiTef); }
    TIpeTEFDClass* TEFVeSPague() const { return Provedor(gpVeSPague); }
    TIpeTEFDClass* TEFGPU() const { return Provedor(gpTefGpu); }
    TIpeTEFDClass* TEFBanese() const { return Provedor(gpBanese); }
    TIpeTEFDClass* TEFAuttar() const { return Provedor(gpTefAuttar); }
    TIpeTEFDClass* TEFGood() const { return Provedor(gpGoodCard); }
    TIpeTEFDClass* TEFFoxWin() const { return Provedor(gpFoxWin); }
    TIpeTEFDClass* TEFCliDTEF() const { return Provedor(gpCliDTEF); }
    TIpeTEFDClass* TEFPetrocard() const { return Provedor(gpPetrocard); }
    TIpeTEFDClass* TEFCrediShop() const { return Provedor(gpCrediShop); }
    TIpeTEFDClass* TEFTicketCar() const { return Provedor(gpTicketCar); }
    TIpeTEFDClass* TEFConvCard() const { return Provedor(gpConvCard); }

    // State.
    TIpeTEFDTipo GPAtual() const { return fGPAtual; }
    void SetGPAtual(int Valor);
    bool TecladoBloqueado() const { return fTecladoBloqueado; }
    bool AguardandoResposta() const;
    TIpeTEFDClass& TEF() const;
    TIpeTEFDReq& Req() const;
    TIpeTEFDResp& Resp() const;
    TIpeTEFDRespostasPendentes& RespostasPendentes() const { return *fRespostasPendentes; }
    std::string ArqTemp() const;
    std::string ArqReq() const;
    std::string ArqSTS() const;
    std::string ArqResp() const;
    std::string GPExeName() const;
    TIpeTEFDReqEstado EstadoReq() const { return fEstadoReq; }
    void SetEstadoReq(TIpeTEFDReqEstado Valor);
    TIpeTEFDRespEstado EstadoResp() const { return fEstadoResp; }
    void SetEstadoResp(TIpeTEFDRespEstado Valor);

    // Sleeping, message processing, input blocking and program start.
    TIpeTEFDAmbiente& Ambiente() const { return *fAmbiente; }
    void SetAmbiente(std::shared_ptr<TIpeTEFDAmbiente> Valor);

    // Providers' life.
    void Inicializar(TIpeTEFDTipo GP = gpNenhum);
    void DesInicializar(TIpeTEFDTipo GP = gpNenhum);
    bool Inicializado(TIpeTEFDTipo GP = gpNenhum);
    void AtivarGP(TIpeTEFDTipo GP = gpNenhum);

    // Card operations on the current provider.
    void ATV(TIpeTEFDTipo GP = gpNenhum);
    bool ADM(TIpeTEFDTipo GP = gpNenhum);
    bool CRT(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", int Moeda = 0);
    bool CHQ(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", const std::string& CMC7 = "",
             char TipoPessoa = ' ', const std::string& DocumentoPessoa = "",
             TDateTime DataCheque = 0, const std::string& Banco = "",
             const std::string& Agencia = "", const std::string& AgenciaDC = "",
             const std::string& Conta = "", const std::string& ContaDC = "",
             const std::string& Cheque = "", const std::string& ChequeDC = "",
             const std::string& Compensacao = "");
    bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
             double Valor);
    void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             const std::string& DocumentoVinculado = "");
    void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             double Valor = 0, const std::string& DocumentoVinculado = "");
    virtual bool PRE(double Valor, const std::string& DocumentoVinculado = "", int Moeda = 0);

    // Pending responses.
    void CancelarTransacoesPendentes();
    void ConfirmarTransacoesPendentes(bool ApagarRespostasPendentes = true);
    void ImprimirTransacoesPendentes();
    void FinalizarCupom(bool DesbloquearMouseTecladoNoTermino);
    void AgruparRespostasPendentes(TIpeTEFDArrayGrupoRespostasPendentes& Grupo);

    // ECF and operator bridge.
    TModalResult DoExibeMsg(TIpeTEFDOperacaoMensagem Operacao, const std::string& Mensagem,
                            bool IniciarTempo = false);
    int ComandarECF(TIpeTEFDOperacaoECF Operacao);
    int ECFSubtotaliza(double DescAcre);
    int ECFPagamento(const std::string& Indice, double Valor);
    int ECFAbreVinculado(const std::string& COO, const std::string& Indice, double Valor);
    int ECFImprimeVia(TIpeTEFDTipoRelatorio TipoRelatorio, int Via,
                      const std::vector<std::string>& ImagemComprovante);
    std::string InfoECFAsString(TIpeTEFDInfoECF Operacao);
    static constexpr int InfoECFSemValor = -98787158;
    // Empty answers of OnInfoECF in a row before the operator is asked whether to go on.
    static constexpr int MaximoRespostasVaziasECF = 20;
    // Rounds of closing the coupon before an ECF that never gets free is an error.
    static constexpr int MaximoRodadasFinalizarCupom = 12;
    double InfoECFAsDouble(TIpeTEFDInfoECF Operacao, int DefaultValue = InfoECFSemValor);
    char EstadoECF();

    // Closes the linked coupon or management report the ECF has open and deals with an open
    // coupon as asked, before receipts are printed; raises "ECF não está LIVRE" when the ECF
    // is still not free.
    void LiberarECF(TIpeTEFDCupomAberto Cupom);

    void BloquearMouseTeclado(bool Bloqueia);
    void LimparTeclado();
    void RestaurarFocoAplicacao();
    void AguardarTempoMinimoDeExibicao(TDateTime TempoInicial);

    // Events of the owner.
    TIpeTEFDAguardaRespEvent OnAguardaResp;
    TIpeTEFDExibeMsg OnExibeMsg;
    TIpeTEFDBloqueiaMouseTeclado OnBloqueiaMouseTeclado;
    TIpeTEFDExecutaAcao OnRestauraFocoAplicacao;
    TIpeTEFDExecutaAcao OnLimpaTeclado;
    TIpeTEFDComandaECF OnComandaECF;
    TIpeTEFDComandaECFSubtotaliza OnComandaECFSubtotaliza;
    TIpeTEFDComandaECFPagamento OnComandaECFPagamento;
    TIpeTEFDComandaECFAbreVinculado OnComandaECFAbreVinculado;
    TIpeTEFDComandaECFImprimeVia OnComandaECFImprimeVia;
    TIpeTEFDObterInfoECF OnInfoECF;
    TIpeTEFDAntesFinalizarReq OnAntesFinalizarRequisicao;
    TIpeTEFDProcessarTransacoesPendentes OnDepoisConfirmarTransacoes;
    TIpeTEFDProcessarTransacoesPendentes OnDepoisCancelarTransacoes;
    TIpeTEFDAntesCancelarTransacao OnAntesCancelarTransacao;
    TIpeTEFDMudaEstadoReq OnMudaEstadoReq;
    TIpeTEFDMudaEstadoResp OnMudaEstadoResp;
    TIpeTEFDGravarLog OnGravarLog;
    // When assigned, an approved payment left by a previous run is settled by the fate of its
    // sale rather than always undone, whatever the printer state says, and a settlement the
    // client refuses never stops the start: the card is put aside and reported.
    std::function<TIpeTEFDDestino(TIpeTEFDResp& Resposta)> OnDestinoTransacao;
    // Each leftover transaction the start settled (or kept), as it was settled.
    std::function<void(const TIpeTEFDLiquidacao& Liquidacao)> OnTransacaoLiquidada;
    // The sale the payments under way belong to: written into each approved payment's backup
    // file from its first write on.
    std::string ChaveVendaEmCurso;

private:
    static std::map<TIpeTEFDTipo, TFabricaProvedor>& FabricasRegistradas();
    void CriarProvedores();
    void VerificarEventos(TIpeTEFDTipo GP) const;
    void GravaLog(const std::string& Linha);
    void VerificarAlteracaoComPendentes(bool Atual, bool Novo, const std::string& Nome) const;
    bool ImprimirPassada(const TIpeTEFDArrayGrupoRespostasPendentes& Grupos, bool& ModoGerencial,
                         std::string& MsgAutenticacao);
    bool ImprimirResposta(TIpeTEFDResp& Resp, const TIpeTEFDGrupoRespostasPendentes* Grupo,
                          bool ModoGerencial, bool UltimaResposta, int& OrdemAberta,
                          bool& DocumentoAberto, std::string& MsgAutenticacao);
    void ImprimirComprovantesResposta(TIpeTEFDResp& Resp, int Vias, bool ModoGerencial,
                                      bool UltimaResposta);
    bool FinalizarCupomRodada(bool DesbloquearMouseTecladoNoTermino);
    void DesistirDoCupom();
    bool RegraFechamentoCupom();
    void RegistrarPagamentosNoECF();
    void ExibirMensagensEspeciais(TIpeTEFDResp& Resp, bool& MensagensExibidas);
    void RemoverMensagens();

    TIpeTEFDIdentificacao fIdentificacao;
    bool fMultiplosCartoes = false;
    int fNumeroMaximoCartoes = 0;
    bool fAutoEfetuarPagamento = false;
    bool fAutoFinalizarCupom = true;
    int fNumVias = 2;
    int fEsperaSTS = 7;
    int fEsperaSleep = 250;
    mutable std::string fPathBackup;
    std::string fArqLOG;

    std::vector<std::unique_ptr<TIpeTEFDClass>> fTEFList;
    TIpeTEFDClass* fTefClass = nullptr;
    TIpeTEFDTipo fGPAtual = gpNenhum;
    bool fTecladoBloqueado = false;
    std::unique_ptr<TIpeTEFDRespostasPendentes> fRespostasPendentes;
    TIpeTEFDReqEstado fEstadoReq = reqNenhum;
    TIpeTEFDRespEstado fEstadoResp = respNenhum;
    TDateTime fTempoInicialMensagemOperador = 0;
    TDateTime fTempoInicialMensagemCliente = 0;
    bool fMensagemOperadorExibida = false;
    bool fMensagemClienteExibida = false;
    std::shared_ptr<TIpeTEFDAmbiente> fAmbiente;
};
