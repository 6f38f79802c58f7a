/*
 * Declares a payment client that drives its provider through a library opened at run time,
 * together with the response object its results are turned into. Payments, cheques, cancellations
 * and confirmations come in through the overrides of TIpeTEFDClass, while the host program answers
 * menus and input requests through the two callbacks. The library handle and the table of bound
 * functions are owned by unique pointers, so they live and die with the client object.
 */
#pragma once

#include "IpeTEFDClass.h"
#include "platform/DynLib.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Response of the DPOS library, built from its receipt file and its last-transaction log.
class TIpeTEFDRespCliDTEF : public TIpeTEFDResp {
public:
    // A constant answer: holding one of these objects already counts as approval, so a refusal has
    // to be detected before a response is used.
    bool TransacaoAprovada() const override { return true; }
    void ConteudoToProperty() override;
    void GravaInformacao(std::int32_t Identificacao, const std::string& Informacao);
};

using TIpeTEFDCliDTEFExibeMenu =
    std::function<void(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                       int& ItemSelecionado, bool& VoltarMenu)>;
using TIpeTEFDCliDTEFObtemInformacao = std::function<void(int& ItemSelecionado)>;

// The DPOS client library: one function per kind of transaction, bound at run time by name.
class TIpeTEFDCliDTEF : public TIpeTEFDClass {
public:
    std::string MotivoSemCancelar() const override {
        return "O cliente DTEF não cancela transações confirmadas pelo PDV";
    }
    explicit TIpeTEFDCliDTEF(TIpeTEFD* AOwner);
    // Must be defined where TFuncoes is complete, because the unique pointer to it cannot be
    // destroyed from the forward declaration alone.
    ~TIpeTEFDCliDTEF() override;

    static constexpr int TamanhoLog = 258;

    std::string NumeroTerminal;
    // The library's file name.
    std::string NomeDLL = "DPOSDRV.DLL";
    // Hands out the list itself, so a caller can add or change entries in place; the reference is
    // valid for as long as the client lives.
    std::vector<std::string>& Respostas() { return fRespostas; }
    TIpeTEFDCliDTEFExibeMenu OnExibeMenu;
    TIpeTEFDCliDTEFObtemInformacao OnObtemInformacao;

    bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) override;
    void Inicializar() override;
    void DesInicializar() override;
    void AtivarGP() override;
    // Does nothing, so a caller learns nothing here about whether the library is loaded.
    void VerificaAtivo() override {}
    bool ADM() override;
    bool CRT(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", int Moeda = 0) override;
    bool CHQ(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", const std::string& CMC7 = "",
             char TipoPessoa = ' ', const std::string& DocumentoPessoa = "",
             TDateTime DataCheque = 0, const std::string& Banco = "",
             const std::string& Agencia = "", const std::string& AgenciaDC = "",
             const std::string& Conta = "", const std::string& ContaDC = "",
             const std::string& Cheque = "", const std::string& ChequeDC = "") override;
    using TIpeTEFDClass::CNF;
    using TIpeTEFDClass::NCN;
    // The two using declarations above are needed because these overrides would otherwise hide the
    // remaining base overloads of CNF and NCN.
    void NCN() override;
    void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             double Valor = 0, const std::string& DocumentoVinculado = "") override;
    void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             const std::string& DocumentoVinculado = "") override;
    bool CNC() override;
    bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
             double Valor) override;

    // Confirms the transactions of the backup files left behind, each document once. The
    // recovery at start uses the common confirmation of every provider instead.
    void ConfirmarEReimprimirTransacoesPendentesDPOS();

    // The response lines from the receipt lines and the library's logs.
    static std::vector<std::string> LinhasResposta(const std::string& NumeroControle,
                                                   const std::vector<std::string>& Comprovante,
                                                   const std::string& Log,
                                                   const std::string& LogEstendido);
    static std::string TextoValor(double Valor);
    static std::string TextoDocumento(const std::string& Documento);

    // Left incomplete here, which keeps the library's signatures out of the files that include
    // this header.
    struct TFuncoes;

private:
    void LoadDLLFunctions();
    int FazerRequisicaoDPOS(int Funcao, const std::string& Header, double Valor,
                            std::string Documento);
    void FinalizarTransacaoDPOS(const std::string& Rede, bool Confirma, const std::string& NSU,
                                const std::string& DocumentoVinculado);
    std::string ObterLog(bool Estendido);
    void ImprimirComprovanteDPOS(const std::vector<std::string>& Linhas);
    std::vector<std::string> CarregarComprovante(const std::string& Arquivo);

    std::vector<std::string> fRespostas;
    std::string fDocumentosProcessados;
    // Declared before the function table, so on destruction the table goes first and the library
    // object after it.
    std::unique_ptr<TDynLib> fBiblioteca;
    std::unique_ptr<TFuncoes> fFuncoes;
};
