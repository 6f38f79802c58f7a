/*
 * Turns request properties into numbered field lines, and response lines back into typed
 * properties. Reading a response clears the object, loads the lines and has ConteudoToProperty
 * walk them: a table handles the plain fields and LerLinha those with rules of their own.
 * Instalments and the kind of operation are derived after the walk, because they depend on fields
 * found anywhere in it. Settlement and sale data are kept as Controle lines inside the same
 * content, so they are part of what GravarBackup writes. The list of pending responses adds up
 * their amounts to give totals and the open balance.
 */
#include "IpeTEFDClass.h"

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

namespace {

// Removes at most one quote from each end, each on its own: "ABC with only the opening quote still
// gives ABC. Spaces and inner quotes stay. A text made of a single quote is emptied by the first
// test, which is why the second checks for empty again before calling back().
std::string SemAspas(std::string Texto) {
    if (!Texto.empty() && Texto.front() == '"') {
        Texto.erase(0, 1);
    }
    if (!Texto.empty() && Texto.back() == '"') {
        Texto.pop_back();
    }
    return Texto;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TIpeTEFDReq

void TIpeTEFDReq::Clear() {
    fConteudo.Clear();
    fHeader.clear();
    fID = 0;
}

void TIpeTEFDReq::GravaInformacao(std::int16_t Identificacao, std::int16_t Sequencia,
                                  const std::string& Informacao) {
    fConteudo.GravaInformacao(Identificacao, Sequencia, Informacao);
}

// Fields with a single value go to sequence 0; a field that needs another sequence has to use
// GravaInformacao.
void TIpeTEFDReq::GravaTexto(std::int16_t Identificacao, const std::string& Texto) {
    fConteudo.GravaInformacao(Identificacao, 0, Texto);
}

// Like the setters that follow, this changes the property and its line together; setting only one
// would make the request text disagree with the object.
void TIpeTEFDReq::SetHeader(const std::string& Valor) {
    fHeader = Valor;
    GravaTexto(CampoTEF::Header, Valor);
}

void TIpeTEFDReq::SetID(std::int32_t Valor) {
    fID = Valor;
    // fInformacao is one converter shared by several setters: its text must be taken before
    // another value is loaded into it.
    fInformacao.SetAsInteger(Valor);
    GravaTexto(CampoTEF::ID, fInformacao.AsString());
}

void TIpeTEFDReq::SetDocumentoVinculado(const std::string& Valor) {
    // Punctuation is dropped before both uses, so 12-34 is kept and written as 1234.
    fDocumentoVinculado = OnlyDigits(Valor);
    GravaTexto(CampoTEF::DocumentoVinculado, fDocumentoVinculado);
}

void TIpeTEFDReq::SetValorTotal(double Valor) {
    fValorTotal = Valor;
    fInformacao.SetAsFloat(Valor);
    GravaTexto(CampoTEF::ValorTotal, fInformacao.AsString());
}

void TIpeTEFDReq::SetMoeda(std::int32_t Valor) {
    fMoeda = Valor;
    GravaTexto(CampoTEF::Moeda, IntToStr(Valor));
}

void TIpeTEFDReq::SetCMC7(const std::string& Valor) {
    fCMC7 = Valor;
    GravaTexto(CampoTEF::CMC7, Valor);
}

// The line holds exactly one character, even for a blank, which matches the response side reading
// only texto[0].
void TIpeTEFDReq::SetTipoPessoa(char Valor) {
    fTipoPessoa = Valor;
    GravaTexto(CampoTEF::TipoPessoa, std::string(1, Valor));
}

void TIpeTEFDReq::SetDocumentoPessoa(const std::string& Valor) {
    fDocumentoPessoa = Valor;
    GravaTexto(CampoTEF::DocumentoPessoa, Valor);
}

void TIpeTEFDReq::SetDataCheque(TDateTime Valor) {
    fDataCheque = Valor;
    fInformacao.SetAsDate(Valor);
    GravaTexto(CampoTEF::DataCheque, fInformacao.AsString());
}

void TIpeTEFDReq::SetRede(const std::string& Valor) {
    fRede = Valor;
    GravaTexto(CampoTEF::Rede, Valor);
}

void TIpeTEFDReq::SetNSU(const std::string& Valor) {
    // Trimmed once, before both uses, so that the property and the line hold the same text.
    fNSU = Trim(Valor);
    GravaTexto(CampoTEF::NSU, fNSU);
}

// One moment becomes two lines, date and time. The converter holds one value at a time, so the
// date must be written out before the time is loaded.
void TIpeTEFDReq::SetDataHoraTransacaoComprovante(TDateTime Valor) {
    fDataHoraTransacaoComprovante = Valor;
    fInformacao.SetAsDate(Valor);
    GravaTexto(CampoTEF::DataComprovante, fInformacao.AsString());
    fInformacao.SetAsTime(Valor);
    GravaTexto(CampoTEF::HoraComprovante, fInformacao.AsString());
}

void TIpeTEFDReq::SetFinalizacao(const std::string& Valor) {
    fFinalizacao = Valor;
    GravaTexto(CampoTEF::Finalizacao, Valor);
}

void TIpeTEFDReq::SetBanco(const std::string& Valor) {
    fBanco = Valor;
    GravaTexto(CampoTEF::Banco, Valor);
}

void TIpeTEFDReq::SetAgencia(const std::string& Valor) {
    fAgencia = Valor;
    GravaTexto(CampoTEF::Agencia, Valor);
}

void TIpeTEFDReq::SetAgenciaDC(const std::string& Valor) {
    fAgenciaDC = Valor;
    GravaTexto(CampoTEF::AgenciaDC, Valor);
}

void TIpeTEFDReq::SetConta(const std::string& Valor) {
    fConta = Valor;
    GravaTexto(CampoTEF::Conta, Valor);
}

void TIpeTEFDReq::SetContaDC(const std::string& Valor) {
    fContaDC = Valor;
    GravaTexto(CampoTEF::ContaDC, Valor);
}

void TIpeTEFDReq::SetCheque(const std::string& Valor) {
    fCheque = Valor;
    GravaTexto(CampoTEF::Cheque, Valor);
}

void TIpeTEFDReq::SetChequeDC(const std::string& Valor) {
    fChequeDC = Valor;
    GravaTexto(CampoTEF::ChequeDC, Valor);
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDResp

void TIpeTEFDResp::LeArquivo(const std::string& NomeArquivo) {
    // Clearing first matters because a field absent from the new file is never assigned, and would
    // otherwise keep the value of the previous response.
    Clear();
    fpConteudo.LeArquivo(NomeArquivo);
    ConteudoToProperty();
}

TIpeInformacao& TIpeTEFDResp::LeInformacao(std::int16_t Identificacao, std::int16_t Sequencia) {
    return fpConteudo.LeInformacao(Identificacao, Sequencia);
}

void TIpeTEFDResp::Assign(const TIpeTEFDResp& Source) {
    // Only the lines are copied; the properties are then rebuilt from them by this object's own
    // ConteudoToProperty.
    fpConteudo.Assign(Source.fpConteudo);
    ConteudoToProperty();
    // The backup path has no line in the content, so the rebuild cannot supply it.
    fpArqBackup = Source.fpArqBackup;
    fpTipoGP = Source.fpTipoGP;
    fpViaClienteReduzida = Source.fpViaClienteReduzida;
}

void TIpeTEFDResp::Clear() {
    const TIpeTEFDTipo tipo = fpTipoGP;
    // Assigning a fresh base part resets all of its fields at once, so a field added to
    // TIpeTEFDRespCampos is cleared without a change here. The type is saved around it because it
    // identifies the driver and does not come from the file. The content and the two lists are
    // cleared separately.
    static_cast<TIpeTEFDRespCampos&>(*this) = TIpeTEFDRespCampos();
    fpTipoGP = tipo;
    fpConteudo.Clear();
    fpParcelas.Clear();
    fpCorrespBancarios.Clear();
}

// A path of blanks becomes empty, which GravarBackup takes to mean that there is no backup.
void TIpeTEFDResp::SetArqBackup(const std::string& Valor) {
    fpArqBackup = Trim(Valor);
}

void TIpeTEFDResp::SetCNFEnviado(bool Valor) {
    fpCNFEnviado = Valor;
    // The flag is also kept as a control line so that it survives a reload; LerLinha takes S, in
    // either case, as true and anything else as false.
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleCNFEnviado, Valor ? "S" : "N");
}

std::string TIpeTEFDResp::LiquidacaoEmCurso() const {
    // Read straight from the control line: there is no separate property that could get out of
    // step with it.
    return fpConteudo.ValorCampo(CampoTEF::Controle, CampoTEF::ControleLiquidacao);
}

bool TIpeTEFDResp::LiquidacaoEntregue() const {
    return UpperCase(fpConteudo.ValorCampo(CampoTEF::Controle,
                                           CampoTEF::ControleLiquidacaoEntregue)) == "E";
}

// Both lines are written on every call, so a new settlement never inherits the old delivered mark.
// An empty Header also drops the mark whatever Entregue says: ("", true) stores two empty texts,
// while ("CNF", true) stores CNF and E.
void TIpeTEFDResp::SetLiquidacaoEmCurso(const std::string& Header, bool Entregue) {
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleLiquidacao, Header);
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleLiquidacaoEntregue,
                               !Header.empty() && Entregue ? "E" : "");
}

bool TIpeTEFDResp::ConfirmacaoFinal() const {
    return UpperCase(fpConteudo.ValorCampo(CampoTEF::Controle,
                                           CampoTEF::ControleConfirmacaoFinal)) == "S";
}

// False is stored as empty text, not as N; the reader only looks for S.
void TIpeTEFDResp::SetConfirmacaoFinal(bool Valor) {
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleConfirmacaoFinal,
                               Valor ? "S" : "");
}

std::string TIpeTEFDResp::ChaveVenda() const {
    return fpConteudo.ValorCampo(CampoTEF::Controle, CampoTEF::ControleChaveVenda);
}

void TIpeTEFDResp::SetChaveVenda(const std::string& Valor) {
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleChaveVenda, Valor);
}

// Returns 0 for "no number": empty text, text without leading digits and a number too large for
// int all end there, the last two through the exceptions of stoi. Since stoi stops at the first
// other character, 12A reads as 12.
int TIpeTEFDResp::NumeroNFCe() const {
    const std::string texto =
        Trim(fpConteudo.ValorCampo(CampoTEF::Controle, CampoTEF::ControleNumeroNFCe));
    try {
        return texto.empty() ? 0 : std::stoi(texto);
    } catch (const std::exception&) {
        return 0;
    }
}

// Zero and negative numbers are stored as empty text, so setting -5 reads back as 0.
void TIpeTEFDResp::SetNumeroNFCe(int Valor) {
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleNumeroNFCe,
                               Valor > 0 ? IntToStr(Valor) : std::string());
}

// The control setters above do not call this, so a caller that changes one and needs it to outlast
// the process must call it afterwards. Without a backup path or file it returns silently.
void TIpeTEFDResp::GravarBackup() const {
    // Only an existing backup is rewritten: one removed as settled never comes back.
    if (!fpArqBackup.empty() && ArquivoTEFExiste(fpArqBackup)) {
        fpConteudo.GravarArquivoInteiro(fpArqBackup);
    }
}

void TIpeTEFDResp::SetIndiceFPG_ECF(const std::string& Valor) {
    fpIndiceFPG_ECF = Valor;
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleIndiceFPG_ECF, Valor);
}

// A value other than 0 also takes this response out of the sum in SaldoRestante.
void TIpeTEFDResp::SetOrdemPagamento(std::int32_t Valor) {
    fpOrdemPagamento = Valor;
    fpConteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleOrdemPagamento,
                               IntToStr(Valor));
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespTXT

struct TIpeTEFDRespTXT::TEstadoLeitura {
    // These flags last for one pass over the lines. They remember which kinds of receipt have been
    // seen, so that general receipt lines found later do not mix with a more specific copy.
    bool TemParcelas = false;
    bool ComprovanteNumerado = false;
    bool ViaClienteReduzidaLida = false;
    bool ViaClienteLida = false;
    bool ViaEstabelecimentoLida = false;
};

// A numeric status approves only when its value is 0, so 0 and 000 both pass and 5 does not. Among
// texts that are not numbers only P1 is approved, in either case.
bool TIpeTEFDRespTXT::TransacaoAprovada() const {
    const std::string status = Trim(fpStatusTransacao);
    int numero = 0;
    if (TryStrToInt(status, numero)) {
        return numero == 0;
    }
    return UpperCase(status) == "P1";
}

void TIpeTEFDRespTXT::ConteudoToProperty() {
    // The date and time lines are added to this value and the receipt lines are appended, so all
    // three must start empty or a second pass over the same content would double them.
    fpDataHoraTransacaoComprovante = 0;
    fpImagemComprovante1aVia.clear();
    fpImagemComprovante2aVia.clear();
    TEstadoLeitura estado;
    for (int i = 0; i < fpConteudo.Count(); ++i) {
        LerLinha(fpConteudo.GetLinha(i), estado);
    }
    // Has to wait for the end of the loop: the number of instalments may come after the first due
    // date.
    LerParcelas(estado.TemParcelas);
    // Runs last because it needs the transaction type and may replace what a TipoParcelamento line
    // set during the loop.
    DerivarTipoTransacao();
}

namespace {

using namespace CampoDeTabela;
namespace C = CampoTEF;

// The fields without rules of their own; the others are read in LerLinha.
constexpr TCampoResposta CamposResposta[] = {
    Texto(C::Header, -1, &R::fpHeader),
    Inteiro(C::ID, -1, &R::fpID),
    Texto(C::DocumentoVinculado, -1, &R::fpDocumentoVinculado),
    Valor(C::ValorTotal, -1, &R::fpValorTotal),
    Inteiro(C::Moeda, -1, &R::fpMoeda),
    Texto(C::CMC7, -1, &R::fpCMC7),
    Texto(C::DocumentoPessoa, -1, &R::fpDocumentoPessoa),
    Data(C::DataCheque, L::Data, &R::fpDataCheque),
    Texto(C::StatusTransacao, -1, &R::fpStatusTransacao),
    Texto(C::Rede, 0, &R::fpRede),
    Texto(C::Rede, 4, &R::fpBin),
    Cartao(C::Rede, 5, &S::UltimosQuatroDigitos),
    Inteiro(C::TipoTransacao, -1, &R::fpTipoTransacao),
    Texto(C::NSU, -1, &R::fpNSU),
    Texto(C::CodigoAutorizacaoTransacao, -1, &R::fpCodigoAutorizacaoTransacao),
    Inteiro(C::NumeroLoteTransacao, -1, &R::fpNumeroLoteTransacao),
    Data(C::DataHoraTransacaoHost, L::MomentoTEF, &R::fpDataHoraTransacaoHost),
    Data(C::DataHoraTransacaoLocal, L::MomentoTEF, &R::fpDataHoraTransacaoLocal),
    Inteiro(C::QtdParcelas, -1, &R::fpQtdParcelas),
    Data(C::DataPreDatado, L::Data, &R::fpDataPreDatado),
    Texto(C::NSUTransacaoCancelada, -1, &R::fpNSUTransacaoCancelada),
    Data(C::DataHoraTransacaoCancelada, L::MomentoTEF, &R::fpDataHoraTransacaoCancelada),
    Texto(C::Finalizacao, -1, &R::fpFinalizacao),
    Texto(C::TextoEspecialOperador, -1, &R::fpTextoEspecialOperador),
    Texto(C::TextoEspecialCliente, -1, &R::fpTextoEspecialCliente),
    Texto(C::Autenticacao, -1, &R::fpAutenticacao),
    Texto(C::Banco, -1, &R::fpBanco),
    Texto(C::Agencia, -1, &R::fpAgencia),
    Texto(C::AgenciaDC, -1, &R::fpAgenciaDC),
    Texto(C::Conta, -1, &R::fpConta),
    Texto(C::ContaDC, -1, &R::fpContaDC),
    Texto(C::Cheque, -1, &R::fpCheque),
    Texto(C::ChequeDC, -1, &R::fpChequeDC),
    Texto(C::NomeAdministradora, -1, &R::fpNomeAdministradora),
    Texto(C::Instituicao, -1, &R::fpInstituicao),
    Texto(C::CodigoBandeiraPadrao, -1, &R::fpCodigoBandeiraPadrao),
    Texto(C::BIN, -1, &R::fpBin),
    Cartao(C::CartaoFiscal, 1, &S::DataExpiracao),
    Cartao(C::CartaoFiscal, 2, &S::DonoCartao),
    Cartao(C::CNPJCredenciadora, -1, &S::CNPJCredenciadora),
    Cartao(C::Bandeira, -1, &S::Bandeira),
    Cartao(C::Autorizacao, -1, &S::Autorizacao),
    Cartao(C::CodCredenciadora, -1, &S::CodCredenciadora),
    Valor(C::ValorOriginal, -1, &R::fpValorOriginal),
    Valor(C::Saque, -1, &R::fpSaque),
    Valor(C::Desconto, -1, &R::fpDesconto),
    Texto(C::Controle, C::ControleIndiceFPG_ECF, &R::fpIndiceFPG_ECF),
    Inteiro(C::Controle, C::ControleOrdemPagamento, &R::fpOrdemPagamento),
    Inteiro(C::Controle, 500, &R::fpIdPagamento),
    Inteiro(C::Controle, 501, &R::fpIdRespostaFiscal),
    Texto(C::Controle, 502, &R::fpSerialPOS),
    Texto(C::Controle, 503, &R::fpEstabelecimento),
    Texto(C::Trailer, -1, &R::fpTrailer),
};

} // namespace

// Stores one line through the table entry that matches it and returns whether there was one. A
// false result leaves the line to the caller's own rules.
bool LerCampoDaTabela(const TCampoResposta* Inicio, const TCampoResposta* Fim,
                      TIpeTEFDRespCampos& Campos, int Id, int Seq, TIpeInformacao& Valor,
                      const std::string& Texto) {
    // The first match wins, and a negative Seq accepts any sequence, so an entry with -1 placed
    // before one for a specific sequence of the same field would hide it. For example, Rede with
    // sequence 4 goes to fpBin, while sequence 7 matches no entry.
    const TCampoResposta* campo = std::find_if(Inicio, Fim, [Id, Seq](const TCampoResposta& Campo) {
        return Campo.Id == Id && (Campo.Seq < 0 || Campo.Seq == Seq);
    });
    if (campo == Fim) {
        return false;
    }
    switch (campo->Leitura) {
    // Text entries have two possible targets: a non-null CartaoFiscal pointer selects a member of
    // fpNFCeSAT, otherwise the text goes to a direct field. They use the caller's Texto, whereas
    // Bruto takes the text held by Valor.
    case TLeituraCampo::Texto:
        (campo->CartaoFiscal != nullptr ? Campos.fpNFCeSAT.*(campo->CartaoFiscal)
                                        : Campos.*(campo->Texto)) = Texto;
        break;
    case TLeituraCampo::Bruto:
        Campos.*(campo->Texto) = Valor.AsString();
        break;
    case TLeituraCampo::Inteiro:
        Campos.*(campo->Inteiro) = Valor.AsInteger();
        break;
    case TLeituraCampo::Valor:
        Campos.*(campo->Valor) = Valor.AsFloat();
        break;
    case TLeituraCampo::Data:
        Campos.*(campo->Data) = Valor.AsDate();
        break;
    case TLeituraCampo::MomentoTEF:
        Campos.*(campo->Data) = Valor.AsTimeStamp();
        break;
    }
    return true;
}

void TIpeTEFDRespTXT::LerLinha(TIpeTEFDLinha& Linha, TEstadoLeitura& Estado) {
    TIpeInformacao& info = Linha.Informacao();
    const std::string& texto = info.AsString();
    const int seq = Linha.Sequencia();
    const int id = Linha.Identificacao();
    // The table is consulted first, so a case below is reached only for a field and sequence
    // without an entry there. Adding an entry with sequence -1 would silently disable that field's
    // case.
    if (LerCampoDaTabela(std::begin(CamposResposta), std::end(CamposResposta), *this, id, seq, info,
                         texto)) {
        return;
    }
    switch (id) {
    case CampoTEF::TipoPessoa:
        // An empty line gives a blank, which avoids storing the terminating null character of the
        // empty string as the type.
        fpTipoPessoa = texto.empty() ? ' ' : texto[0];
        break;
    case CampoTEF::TipoParcelamento:
        fpTipoParcelamento = info.AsInteger();
        // 0 means financed by the store and 1 by the administrator; any other number gives
        // parcNenhum.
        fpParceladoPor = fpTipoParcelamento == 0   ? parcLoja
                         : fpTipoParcelamento == 1 ? parcADM
                                                   : parcNenhum;
        break;
    case CampoTEF::VencimentoParcela:
        // Only noted here; the dates themselves are read by LerParcelas once the whole content has
        // been walked.
        Estado.TemParcelas = true;
        break;
    case CampoTEF::DataComprovante:
        // Date and time arrive in separate lines and are summed, so their order does not matter:
        // 45000 from one and 0.5 from the other give 45000.5.
        fpDataHoraTransacaoComprovante += info.AsDate();
        break;
    case CampoTEF::HoraComprovante:
        fpDataHoraTransacaoComprovante += info.AsTime();
        break;
    // The receipt fields go to one method because their meaning depends on which of them came
    // earlier in the content.
    case 28:
    case 29:
    case 710:
    case 711:
    case 712:
    case 713:
    case 714:
    case 715:
        LerComprovante(Linha, Estado);
        break;
    case CampoTEF::Controle:
        if (seq == CampoTEF::ControleCNFEnviado) {
            fpCNFEnviado = UpperCase(texto) == "S";
        } else if (seq == 103) {
            // Added to the total rather than stored: 100.00 followed by 5.00 here gives 105.00.
            // The ValorTotal line must come first, since the table assigns it and would overwrite
            // the sum.
            fpValorTotal += info.AsFloat();
        }
        break;
    default:
        break;
    }
}

// Fills the two receipt copies from several sources. Fields 28 and 29 are a general receipt that
// serves both copies, 710 to 713 replace the first copy and 714 and 715 the second. In each pair
// the first field gives the number of lines and the second the text. An accepted count for a
// specific copy discards the general lines gathered so far, and its flag stops later ones in the
// unnumbered case.
void TIpeTEFDRespTXT::LerComprovante(TIpeTEFDLinha& Linha, TEstadoLeitura& Estado) {
    TIpeInformacao& info = Linha.Informacao();
    const int numero = info.AsInteger();
    switch (Linha.Identificacao()) {
    case 28:
        if (!Estado.ViaClienteReduzidaLida && !Estado.ViaClienteLida) {
            fpImagemComprovante1aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        if (!Estado.ViaEstabelecimentoLida) {
            fpImagemComprovante2aVia.clear();
        }
        // Sequence 1 on the count marks a receipt whose text lines are numbered across both
        // copies, so both are started again and the count becomes the dividing point.
        if (Linha.Sequencia() == 1) {
            Estado.ComprovanteNumerado = true;
            fpImagemComprovante1aVia.clear();
            fpImagemComprovante2aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        break;
    case 29: {
        const std::string linha = SemAspas(info.AsString());
        if (Estado.ComprovanteNumerado) {
            // With a count of 20, sequences 1 to 20 belong to the first copy and 21 onwards to the
            // second.
            if (Linha.Sequencia() > fpQtdLinhasComprovante) {
                fpImagemComprovante2aVia.push_back(linha);
            } else {
                fpImagemComprovante1aVia.push_back(linha);
            }
        } else {
            // Without numbering the same line goes to both copies, except to one that already has
            // its specific text.
            if (!Estado.ViaClienteReduzidaLida && !Estado.ViaClienteLida) {
                fpImagemComprovante1aVia.push_back(linha);
            }
            if (!Estado.ViaEstabelecimentoLida) {
                fpImagemComprovante2aVia.push_back(linha);
            }
        }
        break;
    }
    case 710:
        // The reduced copy is used only when fpViaClienteReduzida asks for it, and field 712 tests
        // the opposite, so one of the two at most replaces the first copy. A count of 0 changes
        // nothing and leaves the general receipt in place.
        if (numero > 0 && fpViaClienteReduzida) {
            Estado.ViaClienteReduzidaLida = true;
            fpImagemComprovante1aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        break;
    case 711:
        // Text is taken only after its count was accepted; lines of a copy that was not chosen are
        // dropped.
        if (Estado.ViaClienteReduzidaLida) {
            fpImagemComprovante1aVia.push_back(SemAspas(info.AsString()));
        }
        break;
    case 712:
        if (numero > 0 && !fpViaClienteReduzida) {
            Estado.ViaClienteLida = true;
            fpImagemComprovante1aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        break;
    case 713:
        if (Estado.ViaClienteLida) {
            fpImagemComprovante1aVia.push_back(SemAspas(info.AsString()));
        }
        break;
    case 714:
        // fpQtdLinhasComprovante is left alone here, because it describes the first copy.
        if (numero > 0) {
            Estado.ViaEstabelecimentoLida = true;
            fpImagemComprovante2aVia.clear();
        }
        break;
    case 715:
        if (Estado.ViaEstabelecimentoLida) {
            fpImagemComprovante2aVia.push_back(SemAspas(info.AsString()));
        }
        break;
    default:
        break;
    }
}

// Rebuilds the instalment list from the content, and leaves it empty when no due date line was
// seen or the count is zero or negative.
void TIpeTEFDRespTXT::LerParcelas(bool TemParcelas) {
    fpParcelas.Clear();
    if (!TemParcelas || fpQtdParcelas <= 0) {
        return;
    }
    // A line's sequence has three digits: instalments beyond 999 have no lines to read, and a
    // count read from the file must not make the reading loop without end.
    constexpr int UltimaSequencia = 999;
    // Instalments are numbered from 1, as are the sequences of their lines. A count of 1200 stops
    // at 999, which also keeps the cast to 16 bits below within range.
    for (int i = 1; i <= std::min(fpQtdParcelas, UltimaSequencia); ++i) {
        auto parcela = std::make_unique<TIpeTEFDRespParcela>();
        const auto seq = static_cast<std::int16_t>(i);
        parcela->Vencimento = fpConteudo.LeInformacao(CampoTEF::VencimentoParcela, seq).AsDate();
        parcela->Valor = fpConteudo.LeInformacao(CampoTEF::ValorParcela, seq).AsFloat();
        parcela->NSUParcela = fpConteudo.LeInformacao(CampoTEF::NSUParcela, seq).AsString();
        // The list takes over ownership, so parcela is empty after this line.
        fpParcelas.Add(std::move(parcela));
    }
}

// Derives the debit and credit flags and the kind of operation from the type number alone. The
// flags are independent of the switch: type 22 is debit and in instalments, type 11 is credit and
// in instalments, and type 30 is neither and ends as opOutras.
void TIpeTEFDRespTXT::DerivarTipoTransacao() {
    const int t = fpTipoTransacao;
    fpDebito = (t >= 20 && t <= 25) || t == 40;
    fpCredito = t >= 10 && t <= 12;
    switch (t) {
    case 10:
    case 20:
    case 23:
        fpTipoOperacao = opAvista;
        break;
    case 11:
    case 12:
    case 22:
        fpTipoOperacao = opParcelado;
        break;
    case 21:
    case 24:
    case 25:
        fpTipoOperacao = opPreDatado;
        // Taken again from sequence 0 for post-dated types, since the table accepts a
        // DataPreDatado line of any sequence and the last one read would otherwise stand.
        fpDataPreDatado = fpConteudo.LeInformacao(CampoTEF::DataPreDatado, 0).AsDate();
        break;
    case 40:
        fpTipoOperacao = opParcelado;
        // Replaces whatever the TipoParcelamento line said: type 40 is always financed by the
        // administrator.
        fpParceladoPor = parcADM;
        break;
    default:
        fpTipoOperacao = opOutras;
        break;
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespostasPendentes

double TIpeTEFDRespostasPendentes::TotalPago() const {
    // Cash handed to the customer is not payment for the sale: a response of 150.00 with a
    // withdrawal of 50.00 counts as 100.00.
    double total = 0;
    for (const auto& resp : *this) {
        total += resp->ValorTotal() - resp->Saque();
    }
    return ArredondaTEF(total);
}

double TIpeTEFDRespostasPendentes::TotalDesconto() const {
    double total = 0;
    for (const auto& resp : *this) {
        total += resp->Desconto();
    }
    // The sign is turned, so discounts of 3.00 and 2.00 are returned as -5.00.
    return ArredondaTEF(-total);
}

// Gives what is still to be paid. Unlike TotalPago, it adds the discount, because that part of the
// sale is covered too: with 100.00 to pay, a response of 60.00 with a discount of 5.00 leaves
// 35.00.
double TIpeTEFDRespostasPendentes::SaldoRestante() const {
    double registrar = 0;
    for (const auto& resp : *this) {
        // Responses that already have a payment order are skipped; counting them here would
        // subtract them from SaldoAPagar.
        if (resp->OrdemPagamento() == 0) {
            registrar += resp->ValorTotal() - resp->Saque() + resp->Desconto();
        }
    }
    // The sum is rounded before the subtraction and the result again after it, so that small
    // binary remainders do not show up as an open balance.
    return ArredondaTEF(SaldoAPagar - ArredondaTEF(registrar));
}
