/*
 * Declares a payment driver that talks to a client library loaded at run time, and the response
 * type that holds what the library reports. The host sets the configuration members and the two
 * callbacks, then calls one of the operations that override TIpeTEFDClass. The callbacks return
 * menu choices and typed fields through reference parameters, while answers known beforehand can
 * be placed in Respostas. The library handle and its table of functions belong to the driver and
 * go away with it.
 */
#pragma once

#include "IpeTEFDClass.h"
#include "platform/DynLib.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Response of the CliSiTef library: every value the library reports during the interactive
// loop, by field type.
class TIpeTEFDRespCliSiTef : public TIpeTEFDResp {
public:
    // A response of this type always counts as approved, so this call cannot be used to detect a
    // refusal; the outcome has to be judged elsewhere.
    bool TransacaoAprovada() const override { return true; }
    void ConteudoToProperty() override;
    // Stores a value of the library in its escaped form; some field types keep a list.
    void GravaInformacao(std::int32_t Identificacao, const std::string& Informacao);

private:
    // The field type is 16 bits wide here while GravaInformacao accepts 32 bits, so a field type
    // above 32767 does not fit this parameter.
    void LerCampo(std::int16_t Identificacao, std::int16_t Sequencia, const std::string& Bruto);
    void LerParcelas();
};

enum TIpeTEFDCliSiTefOperacaoCampo : std::uint8_t { tcString, tcDouble, tcCMC7, tcBarCode };

using TIpeTEFDCliSiTefExibeMenu =
    std::function<void(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                       int& ItemSelecionado, bool& VoltarMenu)>;
using TIpeTEFDCliSiTefObtemCampo =
    std::function<void(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                       int TipoCampo, TIpeTEFDCliSiTefOperacaoCampo Operacao, std::string& Resposta,
                       bool& Digitado, bool& VoltarMenu)>;

// The CliSiTef client library, bound at run time by name; functions are started in it and
// driven by its interactive loop.
class TIpeTEFDCliSiTef : public TIpeTEFDClass {
public:
    explicit TIpeTEFDCliSiTef(TIpeTEFD* AOwner);
    // Must be defined where TFuncoes is complete: the unique_ptr to it cannot delete a type that
    // is only declared, as it is in this header.
    ~TIpeTEFDCliSiTef() override;

    static constexpr int TamanhoBuffer = 20001;
    // Calls the library may make after it was asked to abandon a function before that is an
    // error of its own.
    static constexpr int ChamadasAposAbandono = 3;

    bool ExibirErroRetorno = false;
    std::string CodigoLoja;
    std::string EnderecoIP;
    std::string NumeroTerminal;
    // Both callbacks start empty, and calling an empty std::function throws
    // std::bad_function_call, so test them before use.
    TIpeTEFDCliSiTefExibeMenu OnExibeMenu;
    TIpeTEFDCliSiTefObtemCampo OnObtemCampo;
    // These function codes are ordinary members, so a host can replace the number behind an
    // operation. Zero is a real code here (OperacaoCRT) and cannot serve as a mark for "not
    // configured".
    int OperacaoADM = 110;
    int OperacaoATV = 111;
    int OperacaoCHQ = 1;
    int OperacaoCNC = 200;
    int OperacaoCRT = 0;
    int OperacaoPRE = 115;
    int OperacaoReImpressao = 112;
    std::string Operador;
    const std::vector<std::string>& ParametrosAdicionais() const { return fParametrosAdicionais; }
    // Stores a copy of the whole list: later changes to the caller's vector are not seen until it
    // is set again.
    void SetParametrosAdicionais(const std::vector<std::string>& Valor) {
        fParametrosAdicionais = Valor;
    }
    // Prepared answers "field type=value".
    std::vector<std::string>& Respostas() { return fRespostas; }
    std::string Restricoes;
    std::string DocumentoFiscal() const;
    void SetDocumentoFiscal(const std::string& Valor) { fDocumentoFiscal = Valor; }
    TDateTime DataHoraFiscal() const;
    void SetDataHoraFiscal(TDateTime Valor) { fDataHoraFiscal = Valor; }
    std::string PathDLL;
    // The library's file name.
    std::string NomeDLL = "CliSiTef32I.dll";
    int PortaPinPad = 0;
    bool UsaUTF8 = false;

    // The number of copies is accepted and ignored by this driver.
    void SetNumVias(int) override {}
    void CopiarResposta(std::string& ArqBackup) override;
    void ProcessarResposta() override;
    bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) override;
    void VerificarIniciouRequisicao() override;
    void Inicializar() override;
    void DesInicializar() override;
    void AtivarGP() override;
    // Does nothing here, so a caller that returns from it has learned nothing about the state of
    // the library.
    void VerificaAtivo() override {}
    void ATV() override;
    bool ADM() override;
    // Default arguments of a virtual method come from the static type of the call, so these must
    // stay equal to those of the base class or the same call would send different values.
    bool CRT(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", int Moeda = 0) override;
    // A person type or cheque date left out arrives as a blank or as 0, not as a separate
    // "missing" mark.
    bool CHQ(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", const std::string& CMC7 = "",
             char TipoPessoa = ' ', const std::string& DocumentoPessoa = "",
             TDateTime DataCheque = 0, const std::string& Banco = "",
             const std::string& Agencia = "", const std::string& AgenciaDC = "",
             const std::string& Conta = "", const std::string& ContaDC = "",
             const std::string& Cheque = "", const std::string& ChequeDC = "") override;
    using TIpeTEFDClass::CNF;
    using TIpeTEFDClass::NCN;
    // The using declarations above are needed because declaring NCN and CNF here would otherwise
    // hide the other overloads of the base class.
    void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             double Valor = 0, const std::string& DocumentoVinculado = "") override;
    void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             const std::string& DocumentoVinculado = "") override;
    bool CNC() override;
    bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
             double Valor) override;
    bool PRE(double Valor, const std::string& DocumentoVinculado = "", int Moeda = 0) override;

    int DefineMensagemPermanentePinPad(const std::string& Mensagem);
    int ObtemQuantidadeTransacoesPendentes(TDateTime Data, const std::string& CupomFiscal);
    // Asks the library whether the document of the response still has transactions waiting
    // for their confirmation, on the fiscal date its function was started with.
    bool ConfirmacaoPendenteNoCliente(TIpeTEFDResp& Resposta) override;
    // DadosRx and CodigoResposta are results passed by reference, separate from the returned
    // integer.
    int EnviaRecebeSiTefDireto(std::int16_t RedeDestino, std::int16_t FuncaoSiTef,
                               std::int16_t OffsetCartao, const std::string& DadosTx,
                               std::string& DadosRx, std::int16_t& CodigoResposta,
                               std::int16_t TempoEsperaRx, const std::string& CuponFiscal,
                               bool Confirmar);
    void FinalizarTransacao(bool Confirma, const std::string& DocumentoVinculado);
    int ValidaCampoCodigoEmBarras(const std::string& Dados, std::int16_t& Tipo);
    bool VerificaPresencaPinPad();

    // The parameter text given to the library at configuration.
    std::string TextoParametrosAdicionais();
    // The cheque answers prepared for the library.
    void PrepararRespostasCheque(const std::string& CMC7, char TipoPessoa,
                                 const std::string& DocumentoPessoa, TDateTime DataCheque,
                                 const std::string& Compensacao, const std::string& Banco,
                                 const std::string& Agencia, const std::string& AgenciaDC,
                                 const std::string& Conta, const std::string& ContaDC,
                                 const std::string& Cheque, const std::string& ChequeDC);

    // Only declared here, which keeps the signatures of the library functions out of this header.
    struct TFuncoes;

private:
    void LoadDLLFunctions();
    void UnLoadDLLFunctions();
    bool UsaVersaoAutomacaoCielo() const;
    // ListaRestricoes is taken by value, so the method can change its own copy without touching
    // the caller's text.
    int FazerRequisicao(int Funcao, const std::string& Mensagem, double Valor,
                        const std::string& Documento, std::string ListaRestricoes);
    int ContinuarRequisicao();
    bool Operacao(int Sts);
    void AvaliaErro(int Sts);
    void DefinirResposta(int TipoCampo, const std::string& Valor);
    std::string ValorResposta(int TipoCampo) const;
    void VerificarFuncao(const void* Funcao) const;

    bool fIniciouRequisicao = false;
    bool fReimpressao = false;
    bool fCancelamento = false;
    std::vector<std::string> fParametrosAdicionais;
    std::vector<std::string> fRespostas;
    std::string fDocumentoFiscal;
    TDateTime fDataHoraFiscal = 0;
    std::string fDocumentosProcessados;
    std::string fArqBackUp;
    std::unique_ptr<TDynLib> fBiblioteca;
    // Declared after fBiblioteca so that it is destroyed first: the function pointers are gone
    // before the library they point into is released.
    std::unique_ptr<TFuncoes> fFuncoes;
};
