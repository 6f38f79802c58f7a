#pragma once

#include "IpeInformacao.h"
#include "IpeTEFD.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An owning list with typed item access.
template <typename T> class TIpeTEFDListaDe {
public:
    int Count() const { return static_cast<int>(fItens.size()); }
    bool Vazia() const { return fItens.empty(); }
    T& operator[](int Index) const { return *fItens.at(static_cast<size_t>(Index)); }
    T* Add(std::unique_ptr<T> Item) {
        fItens.push_back(std::move(Item));
        return fItens.back().get();
    }
    T* Insert(int Index, std::unique_ptr<T> Item) {
        return fItens.insert(fItens.begin() + Index, std::move(Item))->get();
    }
    void Delete(int Index) { fItens.erase(fItens.begin() + Index); }
    void Clear() { fItens.clear(); }
    // Takes every item out, leaving the list empty.
    std::vector<std::unique_ptr<T>> Retirar() { return std::exchange(fItens, {}); }
    // Puts items back in front of those the list holds now.
    void DevolverNoInicio(std::vector<std::unique_ptr<T>> Itens) {
        fItens.insert(fItens.begin(), std::make_move_iterator(Itens.begin()),
                      std::make_move_iterator(Itens.end()));
    }
    auto begin() const { return fItens.begin(); }
    auto end() const { return fItens.end(); }

private:
    std::vector<std::unique_ptr<T>> fItens;
};

// Whether Item is one of the items of a list held as text ("123|45|", "CNC,ADM"): whole
// items only, so "23" is not in "123|45|" and an empty item is in no list.
bool ItemNaLista(const std::string& Item, const std::string& Lista, char Separador);

// Amounts shown to the operator, written to the log or sent to a client always use the
// Brazilian settings, whatever the machine's locale.
std::string FormatarValorTEF(const std::string& Mascara, double Valor);
// Amounts rounded to two decimals.
double ArredondaTEF(double Valor);
// Whole seconds between two moments, in either order.
int SegundosEntreTEF(TDateTime A, TDateTime B);
// The question after a failed print or ECF command.
extern const char* const MsgErroImpressaoTEF;
// What the operator is told when confirmations (one "NSU: ..." line each) found no answer.
std::string MsgConfirmacaoPendenteTEF(const std::string& NSUs);

// Card numbers (13 to 19 digits, together or in groups joined by a blank or a hyphen, whatever
// their check digit) keep their last four digits behind asterisks, so that a typed card
// number never reaches the log.
std::string MascararNumerosCartao(const std::string& Texto);

// Field numbers of the exchange files, named once for the request writer and the response
// reader.
namespace CampoTEF {
constexpr std::int16_t Header = 0, ID = 1, DocumentoVinculado = 2, ValorTotal = 3, Moeda = 4,
                       CMC7 = 5, TipoPessoa = 6, DocumentoPessoa = 7, DataCheque = 8,
                       StatusTransacao = 9, Rede = 10, TipoTransacao = 11, NSU = 12,
                       CodigoAutorizacaoTransacao = 13, NumeroLoteTransacao = 14,
                       DataHoraTransacaoHost = 15, DataHoraTransacaoLocal = 16,
                       TipoParcelamento = 17, QtdParcelas = 18, VencimentoParcela = 19,
                       ValorParcela = 20, NSUParcela = 21, DataComprovante = 22,
                       HoraComprovante = 23, DataPreDatado = 24, NSUTransacaoCancelada = 25,
                       DataHoraTransacaoCancelada = 26, Finalizacao = 27,
                       TextoEspecialOperador = 30, TextoEspecialCliente = 31, Autenticacao = 32,
                       Banco = 33, Agencia = 34, AgenciaDC = 35, Conta = 36, ContaDC = 37,
                       Cheque = 38, ChequeDC = 39, NomeAdministradora = 40, Instituicao = 131,
                       CodigoBandeiraPadrao = 132, BIN = 136, CartaoFiscal = 300,
                       CNPJCredenciadora = 600, Bandeira = 601, Autorizacao = 602,
                       CodCredenciadora = 603, ValorOriginal = 707, Saque = 708, Desconto = 709,
                       Controle = 899, Trailer = 999;
// Sequences of the system's own bookkeeping lines (field 899).
constexpr std::int16_t ControleCNFEnviado = 1, ControleIndiceFPG_ECF = 2,
                       ControleOrdemPagamento = 3, ControleLiquidacao = 4,
                       ControleLiquidacaoEntregue = 5, ControleConfirmacaoFinal = 6,
                       ControleDataFiscal = 7, ControleChaveVenda = 8, ControleNumeroNFCe = 9;
} // namespace CampoTEF

// One line of an exchange file: "ddd-sss = value".
class TIpeTEFDLinha {
public:
    std::string Linha() const;
    void SetLinha(const std::string& Valor);
    std::int16_t Identificacao() const { return fIdentificacao; }
    std::int16_t Sequencia() const { return fSequencia; }
    std::string Chave() const;
    TIpeInformacao& Informacao() { return fIpeTEFDLinhaInformacao; }

private:
    std::int16_t fIdentificacao = 0;
    TIpeInformacao fIpeTEFDLinhaInformacao;
    std::string fLinha;
    std::int16_t fSequencia = 0;
};

std::string ChaveTEF(std::int16_t Identificacao, std::int16_t Sequencia);

// An exchange file held in memory: lines kept sorted by their text ignoring case, an exactly
// repeated line stored once.
class TIpeTEFDArquivo {
public:
    const std::vector<std::string>& Conteudo() const { return fStringList; }
    int Count() const { return static_cast<int>(fStringList.size()); }
    void Clear() { fStringList.clear(); }
    void AdicionarLinha(const std::string& Linha);
    void Assign(const TIpeTEFDArquivo& Origem) { fStringList = Origem.fStringList; }
    std::string Texto() const; // every line followed by CR LF

    // Windows-1252 with CR LF, replacing the file. SomenteDono creates it readable and
    // writable by its owner only (backup copies of responses).
    void GravarArquivo(const std::string& NomeArquivo, bool DoFlushToDisk = false,
                       bool SomenteDono = false) const;
    // Replaced whole (a backup file): see GravarBytesInteiro.
    void GravarArquivoInteiro(const std::string& NomeArquivo) const;
    // Raises EIpeTEFDArquivoGrande for a file beyond TamanhoMaximoArquivoTEF.
    void LeArquivo(const std::string& NomeArquivo);

    void GravaInformacao(const std::string& Chave, const std::string& Informacao);
    void GravaInformacao(const std::string& Chave, const TIpeInformacao& Informacao);
    void GravaInformacao(std::int16_t Identificacao, std::int16_t Sequencia,
                         const std::string& Informacao);
    void GravaInformacao(std::int16_t Identificacao, std::int16_t Sequencia,
                         const TIpeInformacao& Informacao);

    int LocalizarLinha(std::int16_t Identificacao, std::int16_t Sequencia) const;
    // The value of a field without touching the shared line object; empty when absent.
    std::string ValorCampo(std::int16_t Identificacao, std::int16_t Sequencia) const;
    // The shared line object: copy what is needed before the next read.
    TIpeTEFDLinha& GetLinha(int Index);
    TIpeTEFDLinha& LeLinha(std::int16_t Identificacao, std::int16_t Sequencia);
    TIpeInformacao& LeInformacao(std::int16_t Identificacao, std::int16_t Sequencia);

private:
    void ApagarChave(const std::string& Prefixo);
    std::vector<std::string> fStringList;
    TIpeTEFDLinha fIpeTEFDLinha;
};

// A native path for a file name of the TEF settings: Windows paths ("C:\TEF_DIAL\...") go
// through the drive mapping, native absolute paths stay as they are.
std::string CaminhoArquivoTEF(const std::string& NomeArquivo);
bool ArquivoTEFExiste(const std::string& NomeArquivo);
// The most an exchange or backup file may hold; a larger one is never read.
constexpr std::uintmax_t TamanhoMaximoArquivoTEF = 1024 * 1024;

class TIpeTEFDReq {
public:
    TIpeTEFDArquivo& Conteudo() { return fConteudo; }
    void Clear();
    void GravaInformacao(std::int16_t Identificacao, std::int16_t Sequencia,
                         const std::string& Informacao);

    const std::string& Header() const { return fHeader; }
    void SetHeader(const std::string& Valor);
    std::int32_t ID() const { return fID; }
    void SetID(std::int32_t Valor);
    const std::string& DocumentoVinculado() const { return fDocumentoVinculado; }
    void SetDocumentoVinculado(const std::string& Valor);
    double ValorTotal() const { return fValorTotal; }
    void SetValorTotal(double Valor);
    std::int32_t Moeda() const { return fMoeda; }
    void SetMoeda(std::int32_t Valor);
    const std::string& CMC7() const { return fCMC7; }
    void SetCMC7(const std::string& Valor);
    char TipoPessoa() const { return fTipoPessoa; }
    void SetTipoPessoa(char Valor);
    const std::string& DocumentoPessoa() const { return fDocumentoPessoa; }
    void SetDocumentoPessoa(const std::string& Valor);
    TDateTime DataCheque() const { return fDataCheque; }
    void SetDataCheque(TDateTime Valor);
    const std::string& Rede() const { return fRede; }
    void SetRede(const std::string& Valor);
    const std::string& NSU() const { return fNSU; }
    void SetNSU(const std::string& Valor);
    TDateTime DataHoraTransacaoComprovante() const { return fDataHoraTransacaoComprovante; }
    void SetDataHoraTransacaoComprovante(TDateTime Valor);
    const std::string& Finalizacao() const { return fFinalizacao; }
    void SetFinalizacao(const std::string& Valor);
    const std::string& Banco() const { return fBanco; }
    void SetBanco(const std::string& Valor);
    const std::string& Agencia() const { return fAgencia; }
    void SetAgencia(const std::string& Valor);
    const std::string& AgenciaDC() const { return fAgenciaDC; }
    void SetAgenciaDC(const std::string& Valor);
    const std::string& Conta() const { return fConta; }
    void SetConta(const std::string& Valor);
    const std::string& ContaDC() const { return fContaDC; }
    void SetContaDC(const std::string& Valor);
    const std::string& Cheque() const { return fCheque; }
    void SetCheque(const std::string& Valor);
    const std::string& ChequeDC() const { return fChequeDC; }
    void SetChequeDC(const std::string& Valor);

private:
    void GravaTexto(std::int16_t Identificacao, const std::string& Texto);
    std::string fAgencia, fAgenciaDC, fBanco, fCheque, fChequeDC, fCMC7, fConta, fContaDC;
    TIpeTEFDArquivo fConteudo;
    TDateTime fDataCheque = 0;
    TDateTime fDataHoraTransacaoComprovante = 0;
    std::string fDocumentoPessoa, fFinalizacao;
    TIpeInformacao fInformacao;
    std::string fHeader;
    std::int32_t fID = 0;
    std::int32_t fMoeda = 0;
    std::string fNSU, fRede;
    char fTipoPessoa = ' ';
    double fValorTotal = 0;
    std::string fDocumentoVinculado;
};

struct TIpeTEFDRespParcela {
    TDateTime Vencimento = 0;
    double Valor = 0;
    std::string NSUParcela;
};
using TIpeTEFDRespParcelas = TIpeTEFDListaDe<TIpeTEFDRespParcela>;

struct TIpeTEFDRespCB {
    double Acrescimo = 0, Desconto = 0, ValorOriginal = 0, ValorPago = 0;
    TDateTime DataVencimento = 0, DataPagamento = 0;
    std::string Documento, NSUCancelamento, NSUTransacaoCB;
    int TipoDocumento = 0;
};
class TIpeTEFDRespListaCB : public TIpeTEFDListaDe<TIpeTEFDRespCB> {
public:
    double TotalTitulos = 0;
    double TotalTitulosNaoPago = 0;
};

struct TIpeTEFDRespNFCeSAT {
    std::string CodCredenciadora, Autorizacao, Bandeira, CNPJCredenciadora, DonoCartao,
        DataExpiracao, UltimosQuatroDigitos;
    void Clear() { *this = TIpeTEFDRespNFCeSAT(); }
};

enum TIpeTEFDRespParceladoPor : std::uint8_t { parcNenhum, parcADM, parcLoja };
enum TIpeTEFDRespTipoOperacao : std::uint8_t { opOutras, opAvista, opParcelado, opPreDatado };

// The plain values of a response, reset together by Clear.
struct TIpeTEFDRespCampos {
    std::string fpAgencia, fpAgenciaDC, fpAutenticacao;
    std::string fpArqBackup;
    std::string fpArqRespPendente;
    bool fpViaClienteReduzida = false;
    std::string fpBanco, fpCheque, fpChequeDC, fpCMC7;
    bool fpCNFEnviado = false;
    std::string fpCodigoAutorizacaoTransacao, fpCodigoOperadoraCelular, fpConta, fpContaDC;
    TDateTime fpDataCheque = 0, fpDataHoraTransacaoCancelada = 0,
              fpDataHoraTransacaoComprovante = 0, fpDataHoraTransacaoHost = 0,
              fpDataHoraTransacaoLocal = 0, fpDataPreDatado = 0;
    std::string fpDocumentoPessoa, fpFinalizacao, fpHeader;
    std::int32_t fpID = 0;
    std::string fpIndiceFPG_ECF;
    std::int32_t fpMoeda = 0;
    std::string fpNomeAdministradora, fpNomeOperadoraCelular, fpNSU, fpNSUTransacaoCancelada;
    std::int32_t fpNumeroLoteTransacao = 0;
    std::string fpNumeroRecargaCelular;
    std::int32_t fpOrdemPagamento = 0, fpQtdLinhasComprovante = 0, fpQtdParcelas = 0;
    std::string fpRede, fpStatusTransacao, fpTextoEspecialCliente, fpTextoEspecialOperador;
    TIpeTEFDTipo fpTipoGP = gpNenhum;
    char fpTipoPessoa = ' ';
    std::int32_t fpTipoTransacao = 0;
    std::string fpTrailer, fpBin;
    double fpValorTotal = 0, fpValorOriginal = 0, fpValorRecargaCelular = 0, fpSaque = 0,
           fpDesconto = 0, fpTaxaServico = 0;
    std::string fpDocumentoVinculado;
    std::int32_t fpTipoParcelamento = 0;
    std::vector<std::string> fpImagemComprovante1aVia, fpImagemComprovante2aVia;
    TDateTime fpDataVencimento = 0;
    std::string fpInstituicao, fpModalidadePagto, fpModalidadePagtoDescrita,
        fpModalidadePagtoExtenso, fpCodigoRedeAutorizada;
    bool fpDebito = false, fpCredito = false, fpDigitado = false;
    TIpeTEFDRespParceladoPor fpParceladoPor = parcNenhum;
    double fpValorEntradaCDC = 0;
    TDateTime fpDataEntradaCDC = 0;
    TIpeTEFDRespTipoOperacao fpTipoOperacao = opOutras;
    TIpeTEFDRespNFCeSAT fpNFCeSAT;
    std::int32_t fpIdPagamento = 0, fpIdRespostaFiscal = 0;
    std::string fpSerialPOS, fpCodigoBandeiraPadrao, fpEstabelecimento;
};

// How a value of a response field table is read from its line: Texto as read (unescaped where
// the provider escapes its lines), Bruto as written in the file.
enum class TLeituraCampo : std::uint8_t { Texto, Bruto, Inteiro, Valor, Data, MomentoTEF };

// One response field read straight into a member: field number, sequence (-1: any), how it is
// read and where it goes (a member of the response or of its fiscal card data).
struct TCampoResposta {
    std::int16_t Id;
    std::int16_t Seq;
    TLeituraCampo Leitura;
    std::string TIpeTEFDRespCampos::*Texto = nullptr;
    std::int32_t TIpeTEFDRespCampos::*Inteiro = nullptr;
    double TIpeTEFDRespCampos::*Valor = nullptr;
    TDateTime TIpeTEFDRespCampos::*Data = nullptr;
    std::string TIpeTEFDRespNFCeSAT::*CartaoFiscal = nullptr;
};

// The entries of a field table, one builder per kind of member.
namespace CampoDeTabela {
using R = TIpeTEFDRespCampos;
using S = TIpeTEFDRespNFCeSAT;
using L = TLeituraCampo;
constexpr TCampoResposta Texto(std::int16_t Id, std::int16_t Seq, std::string R::*Membro) {
    return {Id, Seq, L::Texto, Membro};
}
constexpr TCampoResposta Bruto(std::int16_t Id, std::int16_t Seq, std::string R::*Membro) {
    return {Id, Seq, L::Bruto, Membro};
}
constexpr TCampoResposta Inteiro(std::int16_t Id, std::int16_t Seq, std::int32_t R::*Membro) {
    return {Id, Seq, L::Inteiro, nullptr, Membro};
}
constexpr TCampoResposta Valor(std::int16_t Id, std::int16_t Seq, double R::*Membro) {
    return {Id, Seq, L::Valor, nullptr, nullptr, Membro};
}
constexpr TCampoResposta Data(std::int16_t Id, L Leitura, TDateTime R::*Membro) {
    return {Id, -1, Leitura, nullptr, nullptr, nullptr, Membro};
}
constexpr TCampoResposta Cartao(std::int16_t Id, std::int16_t Seq, std::string S::*Membro) {
    return {Id, Seq, L::Texto, nullptr, nullptr, nullptr, nullptr, Membro};
}
} // namespace CampoDeTabela

// Reads a line into the member the table names for its field and sequence: Valor holds the
// value as written in the file, Texto the same as read. False when the table has no entry.
bool LerCampoDaTabela(const TCampoResposta* Inicio, const TCampoResposta* Fim,
                      TIpeTEFDRespCampos& Campos, int Id, int Seq, TIpeInformacao& Valor,
                      const std::string& Texto);

// Base of every response class: the exchange file of the answer and its typed properties.
class TIpeTEFDResp : protected TIpeTEFDRespCampos {
public:
    TIpeTEFDResp() = default;
    virtual ~TIpeTEFDResp() = default;
    TIpeTEFDResp(const TIpeTEFDResp&) = delete;
    TIpeTEFDResp& operator=(const TIpeTEFDResp&) = delete;

    virtual bool TransacaoAprovada() const { return true; }
    virtual void ConteudoToProperty() {}

    void LeArquivo(const std::string& NomeArquivo);
    TIpeInformacao& LeInformacao(std::int16_t Identificacao, std::int16_t Sequencia = 0);
    void Assign(const TIpeTEFDResp& Source);
    void Clear();
    TIpeTEFDArquivo& Conteudo() { return fpConteudo; }
    const TIpeTEFDArquivo& Conteudo() const { return fpConteudo; }

    // Writable.
    const std::string& ArqBackup() const { return fpArqBackup; }
    void SetArqBackup(const std::string& Valor);
    const std::string& ArqRespPendente() const { return fpArqRespPendente; }
    void SetArqRespPendente(const std::string& Valor) { fpArqRespPendente = Valor; }
    TIpeTEFDTipo TipoGP() const { return fpTipoGP; }
    void SetTipoGP(TIpeTEFDTipo Valor) { fpTipoGP = Valor; }
    bool ViaClienteReduzida() const { return fpViaClienteReduzida; }
    void SetViaClienteReduzida(bool Valor) { fpViaClienteReduzida = Valor; }
    std::int32_t IdPagamento() const { return fpIdPagamento; }
    void SetIdPagamento(std::int32_t Valor) { fpIdPagamento = Valor; }
    std::int32_t IdRespostaFiscal() const { return fpIdRespostaFiscal; }
    void SetIdRespostaFiscal(std::int32_t Valor) { fpIdRespostaFiscal = Valor; }
    const std::string& SerialPOS() const { return fpSerialPOS; }
    void SetSerialPOS(const std::string& Valor) { fpSerialPOS = Valor; }
    const std::string& Estabelecimento() const { return fpEstabelecimento; }
    void SetEstabelecimento(const std::string& Valor) { fpEstabelecimento = Valor; }
    // Bookkeeping, also written as 899 lines so that a backup file carries them.
    bool CNFEnviado() const { return fpCNFEnviado; }
    void SetCNFEnviado(bool Valor);
    const std::string& IndiceFPG_ECF() const { return fpIndiceFPG_ECF; }
    void SetIndiceFPG_ECF(const std::string& Valor);
    std::int32_t OrdemPagamento() const { return fpOrdemPagamento; }
    void SetOrdemPagamento(std::int32_t Valor);

    // How far the settlement of an approved response went, written as 899 lines so that a
    // backup file tells the next start: the settling request under way (899-004: "CNF",
    // "NCN"), whether it was already written for the client (899-005 "E") and whether the
    // confirmation settles the sale for good (899-006 "S"). Read from the content, so every
    // response class carries them.
    std::string LiquidacaoEmCurso() const;
    bool LiquidacaoEntregue() const;
    void SetLiquidacaoEmCurso(const std::string& Header, bool Entregue);
    bool ConfirmacaoFinal() const;
    void SetConfirmacaoFinal(bool Valor);
    // The sale a payment belongs to (899-008) and the number of the document it issued
    // (899-009, 0 while none), so that a backup file tells a later start which way to settle.
    std::string ChaveVenda() const;
    void SetChaveVenda(const std::string& Valor);
    int NumeroNFCe() const;
    void SetNumeroNFCe(int Valor);
    // The content written over ArqBackup and synced to disk, when that file exists.
    void GravarBackup() const;

    // Read-only.
    const std::string& Agencia() const { return fpAgencia; }
    const std::string& AgenciaDC() const { return fpAgenciaDC; }
    const std::string& Autenticacao() const { return fpAutenticacao; }
    const std::string& Banco() const { return fpBanco; }
    const std::string& Cheque() const { return fpCheque; }
    const std::string& ChequeDC() const { return fpChequeDC; }
    const std::string& CMC7() const { return fpCMC7; }
    const std::string& CodigoAutorizacaoTransacao() const { return fpCodigoAutorizacaoTransacao; }
    const std::string& CodigoOperadoraCelular() const { return fpCodigoOperadoraCelular; }
    const std::string& Conta() const { return fpConta; }
    const std::string& ContaDC() const { return fpContaDC; }
    TIpeTEFDRespListaCB& CorrespBancarios() { return fpCorrespBancarios; }
    TDateTime DataCheque() const { return fpDataCheque; }
    TDateTime DataHoraTransacaoCancelada() const { return fpDataHoraTransacaoCancelada; }
    TDateTime DataHoraTransacaoComprovante() const { return fpDataHoraTransacaoComprovante; }
    TDateTime DataHoraTransacaoHost() const { return fpDataHoraTransacaoHost; }
    TDateTime DataHoraTransacaoLocal() const { return fpDataHoraTransacaoLocal; }
    TDateTime DataPreDatado() const { return fpDataPreDatado; }
    const std::string& DocumentoPessoa() const { return fpDocumentoPessoa; }
    const std::string& Finalizacao() const { return fpFinalizacao; }
    const std::string& Header() const { return fpHeader; }
    std::int32_t ID() const { return fpID; }
    std::int32_t Moeda() const { return fpMoeda; }
    const std::string& NomeAdministradora() const { return fpNomeAdministradora; }
    const std::string& NomeOperadoraCelular() const { return fpNomeOperadoraCelular; }
    const std::string& NSU() const { return fpNSU; }
    const std::string& NSUTransacaoCancelada() const { return fpNSUTransacaoCancelada; }
    std::int32_t NumeroLoteTransacao() const { return fpNumeroLoteTransacao; }
    const std::string& NumeroRecargaCelular() const { return fpNumeroRecargaCelular; }
    std::int32_t QtdLinhasComprovante() const { return fpQtdLinhasComprovante; }
    std::int32_t QtdParcelas() const { return fpQtdParcelas; }
    const std::string& Rede() const { return fpRede; }
    const std::string& StatusTransacao() const { return fpStatusTransacao; }
    const std::string& TextoEspecialCliente() const { return fpTextoEspecialCliente; }
    const std::string& TextoEspecialOperador() const { return fpTextoEspecialOperador; }
    char TipoPessoa() const { return fpTipoPessoa; }
    std::int32_t TipoTransacao() const { return fpTipoTransacao; }
    const std::string& Trailer() const { return fpTrailer; }
    const std::string& BIN() const { return fpBin; }
    double ValorTotal() const { return fpValorTotal; }
    double ValorOriginal() const { return fpValorOriginal; }
    double ValorRecargaCelular() const { return fpValorRecargaCelular; }
    double Saque() const { return fpSaque; }
    double Desconto() const { return fpDesconto; }
    double TaxaServico() const { return fpTaxaServico; }
    const std::string& DocumentoVinculado() const { return fpDocumentoVinculado; }
    std::int32_t TipoParcelamento() const { return fpTipoParcelamento; }
    TIpeTEFDRespParcelas& Parcelas() { return fpParcelas; }
    const TIpeTEFDRespParcelas& Parcelas() const { return fpParcelas; }
    const std::vector<std::string>& ImagemComprovante1aVia() const {
        return fpImagemComprovante1aVia;
    }
    const std::vector<std::string>& ImagemComprovante2aVia() const {
        return fpImagemComprovante2aVia;
    }
    TDateTime DataVencimento() const { return fpDataVencimento; }
    const std::string& Instituicao() const { return fpInstituicao; }
    const std::string& ModalidadePagto() const { return fpModalidadePagto; }
    const std::string& ModalidadePagtoDescrita() const { return fpModalidadePagtoDescrita; }
    const std::string& ModalidadePagtoExtenso() const { return fpModalidadePagtoExtenso; }
    const std::string& CodigoRedeAutorizada() const { return fpCodigoRedeAutorizada; }
    bool Debito() const { return fpDebito; }
    bool Credito() const { return fpCredito; }
    bool Digitado() const { return fpDigitado; }
    TIpeTEFDRespParceladoPor ParceladoPor() const { return fpParceladoPor; }
    double ValorEntradaCDC() const { return fpValorEntradaCDC; }
    TDateTime DataEntradaCDC() const { return fpDataEntradaCDC; }
    TIpeTEFDRespTipoOperacao TipoOperacao() const { return fpTipoOperacao; }
    TIpeTEFDRespNFCeSAT& NFCeSAT() { return fpNFCeSAT; }
    const TIpeTEFDRespNFCeSAT& NFCeSAT() const { return fpNFCeSAT; }
    const std::string& CodigoBandeiraPadrao() const { return fpCodigoBandeiraPadrao; }

protected:
    TIpeTEFDArquivo fpConteudo;
    TIpeTEFDRespListaCB fpCorrespBancarios;
    TIpeTEFDRespParcelas fpParcelas;
};

// Response of the exchange-file providers.
class TIpeTEFDRespTXT : public TIpeTEFDResp {
public:
    bool TransacaoAprovada() const override;
    void ConteudoToProperty() override;

private:
    struct TEstadoLeitura;
    void LerLinha(TIpeTEFDLinha& Linha, TEstadoLeitura& Estado);
    void LerComprovante(TIpeTEFDLinha& Linha, TEstadoLeitura& Estado);
    void LerParcelas(bool TemParcelas);
    void DerivarTipoTransacao();
};

// The approved responses not yet confirmed or cancelled.
class TIpeTEFDRespostasPendentes : public TIpeTEFDListaDe<TIpeTEFDResp> {
public:
    double SaldoAPagar = 0;
    double TotalPago() const;
    double TotalDesconto() const;
    double SaldoRestante() const;
};

// Base of every TEF provider; implements the exchange-file protocol that the file-exchange
// providers use unchanged and the others override step by step.
class TIpeTEFDClass {
public:
    explicit TIpeTEFDClass(TIpeTEFD* AOwner);
    virtual ~TIpeTEFDClass();
    TIpeTEFDClass(const TIpeTEFDClass&) = delete;
    TIpeTEFDClass& operator=(const TIpeTEFDClass&) = delete;

    using TFabricaResposta = std::function<std::unique_ptr<TIpeTEFDResp>()>;
    // Response classes of the providers that bring their own (CliSiTef, VeSPague).
    static void RegistrarClasseResposta(TIpeTEFDTipo Tipo, TFabricaResposta Fabrica);
    static std::unique_ptr<TIpeTEFDResp> CriarResposta(TIpeTEFDTipo Tipo);

    TIpeTEFD& Owner() const { return *fOwner; }
    const std::string& Name() const { return fName; }
    TIpeTEFDTipo Tipo() const { return fpTipo; }
    TIpeTEFDReq& Req() const { return *fpReq; }
    TIpeTEFDResp& Resp() const { return *fpResp; }
    bool AguardandoResposta() const { return fpAguardandoResposta; }
    bool Inicializado() const { return fpInicializado; }
    void SetInicializado(bool Valor);
    int NumVias() const { return fpNumVias; }
    bool SalvarArquivoBackup() const { return fpSalvarArquivoBackup; }

    const std::string& ArqLOG() const { return fArqLOG; }
    void SetArqLOG(const std::string& Valor) { fArqLOG = Valor; }
    bool LogDebug = false;
    bool Habilitado = false;
    bool AutoAtivarGP = true;
    int EsperaSTS = 7;
    const std::string& ArqTemp() const { return fArqTmp; }
    void SetArqTemp(const std::string& Valor);
    const std::string& ArqReq() const { return fArqReq; }
    void SetArqReq(const std::string& Valor);
    const std::string& ArqSTS() const { return fArqSTS; }
    void SetArqSTS(const std::string& Valor);
    const std::string& ArqResp() const { return fArqResp; }
    void SetArqResp(const std::string& Valor);
    const std::string& GPExeName() const { return fGPExeName; }
    void SetGPExeName(const std::string& Valor);

    void GravaLog(const std::string& ALogLine, bool Traduz = false);
    void VerificaInicializado() const;

    virtual void SetNumVias(int Value) { fpNumVias = Value; }
    virtual void IniciarRequisicao(const std::string& AHeader, int AID = 0);
    virtual void AdicionarIdentificacao();
    virtual void FinalizarRequisicao();
    virtual bool VerificarRespostaRequisicao();
    virtual void LerRespostaRequisicao();
    virtual void FinalizarResposta(bool ApagarArqResp);
    virtual void CopiarResposta(std::string& ArqBackup);
    virtual void ProcessarResposta();
    virtual bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor);
    virtual void VerificarIniciouRequisicao();
    virtual void ImprimirRelatorio();
    virtual void ConfirmarEReimprimirTransacoesPendentes();
    virtual void VerificarTransacaoPagamento(double Valor);
    virtual void Inicializar();
    virtual void DesInicializar();
    virtual void AtivarGP();
    virtual void VerificaAtivo();
    virtual void VerificarTransacoesPendentesClass(bool aVerificarCupom);
    virtual void CancelarTransacoesPendentesClass();
    virtual void ConfirmarTransacoesAnteriores();
    virtual void ATV();
    virtual bool ADM();
    virtual bool CRT(double Valor, const std::string& IndiceFPG_ECF,
                     const std::string& DocumentoVinculado = "", int Moeda = 0);
    virtual bool CHQ(double Valor, const std::string& IndiceFPG_ECF,
                     const std::string& DocumentoVinculado = "", const std::string& CMC7 = "",
                     char TipoPessoa = ' ', const std::string& DocumentoPessoa = "",
                     TDateTime DataCheque = 0, const std::string& Banco = "",
                     const std::string& Agencia = "", const std::string& AgenciaDC = "",
                     const std::string& Conta = "", const std::string& ContaDC = "",
                     const std::string& Cheque = "", const std::string& ChequeDC = "");
    virtual void NCN();
    virtual void NCN(const std::string& Rede, const std::string& NSU,
                     const std::string& Finalizacao, double Valor = 0,
                     const std::string& DocumentoVinculado = "");
    virtual void CNF();
    virtual void CNF(const std::string& Rede, const std::string& NSU,
                     const std::string& Finalizacao, const std::string& DocumentoVinculado = "");
    virtual bool CNC();
    virtual bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
                     double Valor);
    virtual bool PRE(double Valor, const std::string& DocumentoVinculado = "", int Moeda = 0);

    // Confirms (CNF) or undoes (NCN) an approved response so that a crash at any moment
    // leaves its backup file telling how far it went: marked with the request under way
    // (synced) before the request goes out, confirmed or removed once the client took it.
    // Final: the confirmation settles the sale, a later start never cancels it.
    void ConfirmarResposta(TIpeTEFDResp& Resposta, bool Final);
    void DesfazerResposta(TIpeTEFDResp& Resposta);
    // Whether the approved response carries the amount asked for (its total less the
    // withdrawal plus the discount). An approval of another amount is never confirmed: the
    // operator is told, the response finished and the transaction undone from its backup.
    bool ValorAprovadoConfere(double Valor);
    // Cancels (CNC) a confirmed response the same way: its backup marked with the
    // cancellation under way before the request goes out, removed once it is done, so that a
    // crash in the middle never has the next start cancel it a second time.
    void CancelarResposta(TIpeTEFDResp& Resposta);
    // Why this provider cannot undo (NCN) or cancel (CNC) an approved transaction from the
    // point of sale; empty when it can. Settling by the fate of a sale (LiquidarPorDestino,
    // the handler) then reports the card as not reversed instead of claiming it undone.
    virtual std::string MotivoSemDesfazer() const { return {}; }
    virtual std::string MotivoSemCancelar() const { return {}; }
    // The backup file of a transaction that could not be reversed moved aside as a record
    // ("naorevertida_", out of the next starts' way); answers its new name, empty when there
    // was none.
    std::string GuardarNaoRevertida(TIpeTEFDResp& Resposta);

protected:
    void SetName(const std::string& Valor) { fName = Valor; }
    void SetTipo(TIpeTEFDTipo Valor) { fpTipo = Valor; }
    void SubstituirResposta(std::unique_ptr<TIpeTEFDResp> Resposta);
    // The backup files of this provider in PathBackup, sorted by name.
    std::vector<std::string> ArquivosBackup() const;
    // Waits one step of EsperaSleep ms for the file (ending early when it appears), lets the
    // window process its messages and calls OnAguardaResp.
    void EsperarPasso(const std::string& Arquivo, TDateTime Inicio, bool& Interromper);
    void AvisarFimEspera(const std::string& Arquivo, bool& Interromper);
    bool ImprimirRelatorioUmaVez();
    // Sends the request begun, reads and handles its answer and clears it; answers whether the
    // transaction was approved.
    bool ConcluirRequisicao();
    bool MesmaTransacao(TIpeTEFDResp& Tratada, TIpeTEFDResp& Nova) const;
    // A response or status file left in the exchange folder is read and settled before a new
    // request removes it.
    void AcertarArquivosDeixados();
    // An approved response file left by a crash becomes a backup file (unconfirmed) unless a
    // backup of the same transaction exists; a refused one is removed, an unreadable one put
    // aside. With a reason, the operator is told where it went. Answers the new backup file,
    // or empty.
    std::string GuardarRespostaDeixada(const std::string& Motivo = "");
    // The first free name "Ipe_" + name + "_" + Meio + a counter of 3 or more digits.
    std::string NovoArquivoBackup(const std::string& Meio = "",
                                  const std::string& Extensao = ".tef") const;
    // At start, before the exchange files are removed: a settling request a crash
    // interrupted after writing it is checked against the files: still there, it was not
    // taken and is sent again; gone, the client took it.
    void ResolverLiquidacoesInterrompidas();
    // The answer a client left to a cancellation (CNC) of the transaction NSU that it took
    // before a crash becomes a backup whose confirmation is under way, to be finished.
    void ConfirmarCancelamentoDeixado(const std::string& NSU);
    // Whether the client still waits for the confirmation of a response that a crash
    // interrupted without knowing whether the client took it; true when the client cannot
    // tell, so that the confirmation is sent (again) rather than lost.
    virtual bool ConfirmacaoPendenteNoCliente(TIpeTEFDResp& /*Resposta*/) { return true; }
    // Finishes a confirmation under way: sent unless the client says it already has it.
    void TerminarConfirmacao(TIpeTEFDResp& Resposta, bool Final);
    // A file of the exchange folder put aside under a new name in the backup folder and shown
    // to the operator.
    std::string PorDeLado(const std::string& Arquivo, const std::string& Motivo);
    // An exchange file beyond the size limit, put aside unread and reported once.
    void PorDeLadoGrande(const std::string& Arquivo);
    // Waits for the response file: checks EsperaSleep ms apart, reads it once complete; after
    // the owner's EsperaResposta seconds asks whether to keep waiting.
    bool AguardarRespostaCompleta(bool& Interromper);

    TIpeTEFDResp* fpRespostaEmLiquidacao = nullptr;
    // The next request identifier: above every one used before, also by an earlier run (the
    // last one is kept in the backup folder).
    std::int32_t ProximoID();
    // The settlement under way marked in the backup file (synced) before it goes out; a
    // provider without exchange files hands it over in the same call, so it is marked handed
    // over at once.
    void MarcarLiquidacao(TIpeTEFDResp& Resposta, const std::string& Header);
    // Settles one leftover payment by the fate of its sale (OnDestinoTransacao); false when
    // its file stays for a later start.
    bool LiquidarPorDestino(TIpeTEFDResp& Resposta);
    void AvisarLiquidacao(const TIpeTEFDResp& Resposta, TIpeTEFDDesfecho Desfecho,
                          const std::string& Motivo = "");
    bool fIDLido = false;

    std::string fArqLOG;
    std::string fArqReq;
    std::string fArqTmp;
    std::string fArqResp;
    std::string fArqSTS;
    std::string fGPExeName;
    bool fpInicializado = false;
    std::unique_ptr<TIpeTEFDReq> fpReq;
    std::unique_ptr<TIpeTEFDResp> fpResp;
    TIpeTEFDTipo fpTipo = gpNenhum;
    std::int32_t fpIDSeq = 0;
    std::int32_t fpNumVias = 2;
    bool fpAguardandoResposta = false;
    bool fpSalvarArquivoBackup = true;

private:
    TIpeTEFD* fOwner;
    std::string fName;
};

// Base of the providers that talk to their client program through exchange files.
class TIpeTEFDClassTXT : public TIpeTEFDClass {
public:
    explicit TIpeTEFDClassTXT(TIpeTEFD* AOwner);

protected:
    // Sets the kind and the response class of that kind; each provider's constructor calls it.
    void DefinirTipo(TIpeTEFDTipo Tipo);
};

using TIpeTEFDClassList = TIpeTEFDListaDe<TIpeTEFDClass>;
