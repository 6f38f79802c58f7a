/*
 * Holds the steps that file-based payment providers share, from preparing a request to
 * registering, printing and confirming its result. An operation starts in IniciarOperacaoArquivo,
 * has its request written and renamed into place, and asks ContinuarAguardando whether to go on
 * when the answer is late. An approved payment then goes through RegistrarPagamentoPendente, which
 * ties it to the fiscal printer and undoes pending transactions if that fails. The remaining
 * functions convert text between UTF-8 and Windows-1252 and map numbered response fields to
 * members.
 */
#include "IpeTEFDUtil.h"

#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace CampoDeTabela;

// The fields without rules of their own; the others are read in LerCampoCliente.
constexpr TCampoResposta CamposCliente[] = {
    Texto(100, -1, &R::fpModalidadePagto),
    Texto(101, -1, &R::fpModalidadePagtoExtenso),
    Texto(102, -1, &R::fpModalidadePagtoDescrita),
    Texto(120, -1, &R::fpAutenticacao),
    Texto(131, -1, &R::fpInstituicao),
    Bruto(133, -1, &R::fpCodigoAutorizacaoTransacao),
    Texto(134, -1, &R::fpNSU),
    Texto(502, -1, &R::fpDocumentoPessoa),
    Inteiro(505, -1, &R::fpQtdParcelas),
    Data(506, L::Data, &R::fpDataPreDatado),
    Data(527, L::Data, &R::fpDataVencimento),
    Texto(626, -1, &R::fpBanco),
    Texto(627, -1, &R::fpAgencia),
    Texto(628, -1, &R::fpAgenciaDC),
    Texto(629, -1, &R::fpConta),
    Texto(630, -1, &R::fpContaDC),
    Bruto(CampoTEF::Controle, CampoTEF::ControleIndiceFPG_ECF, &R::fpIndiceFPG_ECF),
    Inteiro(CampoTEF::Controle, CampoTEF::ControleOrdemPagamento, &R::fpOrdemPagamento),
    Texto(CampoTEF::Controle, 100, &R::fpHeader),
    Inteiro(CampoTEF::Controle, 101, &R::fpID),
    Texto(CampoTEF::Controle, 102, &R::fpDocumentoVinculado),
};

std::vector<std::string> LinhasDoTexto(const std::string& Texto) {
    // CRLF is reduced to LF first, so both kinds of line break split alike and no carriage return
    // stays at a line's end.
    return SplitString(StringReplaceAll(Texto, "\r\n", "\n"), '\n');
}

} // namespace

// Tries the table first and then the fields that need a calculation or fill several members. False
// means the field was not handled here, which leaves it to the caller.
bool LerCampoCliente(TIpeTEFDRespCampos& Campos, std::int16_t Identificacao, std::int16_t Sequencia,
                     TIpeInformacao& Valor, const std::string& Texto) {
    if (LerCampoDaTabela(std::begin(CamposCliente), std::end(CamposCliente), Campos, Identificacao,
                         Sequencia, Valor, Texto)) {
        return true;
    }
    switch (Identificacao) {
    case 105:
        Campos.fpDataHoraTransacaoComprovante = Valor.AsTimeStampSQL();
        Campos.fpDataHoraTransacaoHost = Campos.fpDataHoraTransacaoComprovante;
        return true;
    case 121:
        Campos.fpImagemComprovante1aVia = LinhasDoTexto(Texto);
        return true;
    case 122:
        Campos.fpImagemComprovante2aVia = LinhasDoTexto(Texto);
        return true;
    case 130:
        Campos.fpSaque = Valor.AsFloat();
        // The total is a sum of this field and control field 103, in whichever order they arrive:
        // 100 plus a withdrawal of 20 gives 120. Reading the same response twice without clearing
        // the total would count both again.
        Campos.fpValorTotal += Campos.fpSaque;
        return true;
    case 501:
        // Zero selects 'J'; every other number selects 'F'.
        Campos.fpTipoPessoa = Valor.AsInteger() == 0 ? 'J' : 'F';
        return true;
    case 613:
        Campos.fpCMC7 = Texto;
        Campos.fpCheque = Copy(Texto, 21, 6);
        return true;
    case CampoTEF::Controle:
        if (Sequencia == CampoTEF::ControleCNFEnviado) {
            Campos.fpCNFEnviado = UpperCase(Valor.AsString()) == "S";
            return true;
        }
        if (Sequencia == 103) {
            Campos.fpValorTotal += Valor.AsFloat();
            return true;
        }
        // Control sequences 100 to 102 never get this far, since the table above has taken them.
        return false;
    default:
        return false;
    }
}

// Works through the backup files that still exist, confirming each document once and deleting each
// file after it is handled. Processados belongs to the caller and carries the documents already
// confirmed, separated by '|', from one call to the next.
void ConfirmarBackupsPorDocumento(TIpeTEFDClass& Provedor, const std::vector<std::string>& Arquivos,
                                  std::string& Processados) {
    std::string nsus;
    bool algumArquivo = false;
    for (const auto& arquivo : Arquivos) {
        if (!ArquivoTEFExiste(arquivo)) {
            continue;
        }
        algumArquivo = true;
        auto resposta = TIpeTEFDClass::CriarResposta(Provedor.Tipo());
        resposta->LeArquivo(arquivo);
        const std::string documento = resposta->DocumentoVinculado();
        // Two backups of document 123 lead to one CNF call, yet both NSUs are listed and both
        // files deleted.
        if (!ItemNaLista(documento, Processados, '|')) {
            Provedor.CNF();
            Processados += documento + "|";
        }
        if (!Trim(resposta->NSU()).empty()) {
            nsus += "\r\nNSU: " + resposta->NSU();
        }
        // Deleted last: if reading or confirming throws, the file and the unrecorded document
        // remain for another attempt.
        ApagarArquivo(arquivo);
    }
    if (algumArquivo) {
        Provedor.Owner().DoExibeMsg(
            opmOK, "Transação TEF efetuada.\r\nFavor Re-Imprimir Ultimo Cupom " + nsus);
    }
}

// Clears the ground for a new exchange, fills the provider's request object and logs it. The
// returned start time has the form hhnnss, so 14:05:09 gives 140509.
std::string IniciarOperacaoArquivo(TIpeTEFDClass& Provedor, const std::string& Operacao,
                                   const std::string& DocumentoVinculado, double Valor,
                                   std::int32_t& IDSeq) {
    Provedor.VerificaInicializado();
    ApagarArquivo(Provedor.ArqTemp());
    ApagarArquivo(Provedor.ArqReq());
    // A status file left from an earlier operation would end the next wait at once with the wrong
    // answer.
    ApagarArquivo(Provedor.ArqSTS());
    ApagarArquivo(Provedor.ArqResp());
    if (Provedor.AguardandoResposta()) {
        throw EIpeTEFDErro("Requisição anterior não concluida");
    }
    const std::string hora = FormatDateTime("hhnnss", Now());
    // IDSeq is the caller's own counter, changed by reference: after 7, this request and the
    // caller both hold 8.
    IDSeq = IDSeq + 1;
    TIpeTEFDReq& req = Provedor.Req();
    req.Clear();
    req.SetHeader(Operacao);
    req.SetID(IDSeq);
    req.SetDocumentoVinculado(DocumentoVinculado);
    req.SetValorTotal(Valor);
    Provedor.GravaLog(Provedor.Name() + " " + Operacao +
                      " Valor: " + FormatarValorTEF("0.00", Valor));
    return hora;
}

const char* const MsgImpressoraNaoResponde =
    "Impressora não responde\r\nDeseja imprimir novamente ?";

std::string EscaparTEF(const std::string& Texto) {
    // Converting first makes an accented letter a single byte, the unit that DesescaparTEF turns
    // back into a character.
    return EscapeNonPrintable(Utf8ToWin1252(Texto));
}

// Reverses the escapes into UTF-8 text: \xE7 becomes the two-byte form of ç.
std::string DesescaparTEF(const std::string& Texto) {
    // Each escaped byte is a Windows-1252 character; the rest is already text.
    std::string texto;
    texto.reserve(Texto.size());
    for (size_t i = 0; i < Texto.size(); ++i) {
        // Needs a backslash, an x and two hex digits; anything less, such as \x4 at the end of the
        // text, is copied unchanged. The casts keep isxdigit defined for bytes above 127.
        if (Texto[i] == '\\' && i + 3 < Texto.size() &&
            (Texto[i + 1] == 'x' || Texto[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(Texto[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(Texto[i + 3]))) {
            texto += Win1252ToUtf8(
                std::string(1, static_cast<char>(std::stoi(Texto.substr(i + 2, 2), nullptr, 16))));
            // Skips three characters; the loop's own step passes the fourth.
            i += 3;
        } else {
            texto += Texto[i];
        }
    }
    return texto;
}

// Follows the same escape rule as DesescaparTEF but yields raw bytes: \xE7 becomes the single byte
// E7, with no conversion to UTF-8.
std::string DesescaparBytesTEF(const std::string& Texto) {
    std::string bytes;
    bytes.reserve(Texto.size());
    for (size_t i = 0; i < Texto.size(); ++i) {
        if (Texto[i] == '\\' && i + 3 < Texto.size() &&
            (Texto[i + 1] == 'x' || Texto[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(Texto[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(Texto[i + 3]))) {
            bytes += static_cast<char>(std::stoi(Texto.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += Texto[i];
        }
    }
    return bytes;
}

void GravarTextoTEF(const std::string& NomeArquivo, const std::string& Texto) {
    // Binary mode keeps the CRLF endings exactly as built, with no translation on Windows.
    std::ofstream arquivo(CaminhoArquivoTEF(NomeArquivo), std::ios::binary | std::ios::trunc);
    arquivo << Utf8ToWin1252(Texto);
    arquivo.close();
    // Checked after close, because buffered data may only reach the disk then and a write can
    // still fail at that point.
    if (!arquivo) {
        throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + NomeArquivo);
    }
}

std::vector<std::string> LerLinhasTEF(const std::string& NomeArquivo) {
    std::error_code ec;
    // On failure file_size returns the largest possible value, so without the ec test a missing
    // file would be reported as too big. Such a file gives an empty list instead.
    if (std::filesystem::file_size(CaminhoArquivoTEF(NomeArquivo), ec) > TamanhoMaximoArquivoTEF &&
        !ec) {
        throw EIpeTEFDArquivoGrande("Arquivo: \r\n" + NomeArquivo + "\r\n" +
                                    "maior que o limite de 1 MB");
    }
    std::vector<std::string> linhas;
    std::ifstream arquivo(CaminhoArquivoTEF(NomeArquivo), std::ios::binary);
    std::string linha;
    while (std::getline(arquivo, linha)) {
        if (!linha.empty() && linha.back() == '\r') {
            linha.pop_back();
        }
        linhas.push_back(Win1252ToUtf8(linha));
    }
    return linhas;
}

void RenomearArquivoTEF(const std::string& De, const std::string& Para) {
    std::error_code ec;
    // The error_code form avoids a filesystem exception, so callers see the same EIpeTEFDArquivo
    // as for a failed write.
    fs::rename(CaminhoArquivoTEF(De), CaminhoArquivoTEF(Para), ec);
    if (ec) {
        throw EIpeTEFDArquivo("Erro ao renomear:\r\n" + De + " para:\r\n" + Para);
    }
}

// Returns true when the payment stays registered. False means that the approved value did not
// match, the operator gave up on the printer, or finishing the coupon emptied the pending list.
bool RegistrarPagamentoPendente(TIpeTEFDClass& Provedor, std::unique_ptr<TIpeTEFDResp> Copia,
                                const std::string& IndiceFPG_ECF, double Valor,
                                const std::string& MsgErroECF) {
    TIpeTEFD& dono = Provedor.Owner();
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    // Set before the backup and the pending copy are made, so both carry the payment index.
    Provedor.Resp().SetIndiceFPG_ECF(IndiceFPG_ECF);
    std::string backup;
    Provedor.CopiarResposta(backup);
    if (!Provedor.ValorAprovadoConfere(Valor)) {
        return false;
    }
    Copia->Assign(Provedor.Resp());
    Copia->SetViaClienteReduzida(dono.ImprimirViaClienteReduzida);
    // The list now owns the object; the plain pointer serves only to complete it below.
    TIpeTEFDResp* pendente = pendentes.Add(std::move(Copia));

    if (dono.AutoEfetuarPagamento()) {
        bool registrado = false;
        try {
            while (!registrado) {
                try {
                    dono.ECFPagamento(IndiceFPG_ECF, Valor);
                    // Rounding removes binary residue that could keep a paid balance slightly
                    // above zero and block the automatic finish below.
                    pendentes.SaldoAPagar = ArredondaTEF(pendentes.SaldoAPagar - Valor);
                    pendente->SetOrdemPagamento(pendentes.Count() + 1);
                    registrado = true;
                } catch (const EIpeTEFDECF&) {
                    if (dono.DoExibeMsg(opmYesNo, MsgErroECF) != mrYes) {
                        try {
                            // A failure to cancel the coupon is swallowed so that the break is
                            // reached and the pending transactions are still cancelled below.
                            dono.ComandarECF(opeCancelaCupom);
                        } catch (const EIpeTEFDECF&) {
                        }
                        break;
                    }
                }
            }
        } catch (...) {
            // Covers errors other than printer ones: the pending transactions are cancelled before
            // the exception goes on to the caller.
            dono.CancelarTransacoesPendentes();
            throw;
        }
        if (!registrado) {
            dono.CancelarTransacoesPendentes();
            return false;
        }
    }
    // Runs with or without automatic payment, once nothing remains to be paid.
    if (dono.AutoFinalizarCupom() && pendentes.SaldoRestante() <= 0) {
        dono.FinalizarCupom(false);
        if (pendentes.Vazia()) {
            return false;
        }
        dono.ImprimirTransacoesPendentes();
    }
    return true;
}

// Repeats the whole report until it prints or the operator declines, and returns false in the
// latter case. Exceptions other than EIpeTEFDECF pass straight to the caller.
bool ImprimirLinhasGerencial(TIpeTEFD& Dono, const std::vector<std::string>& Linhas,
                             const std::string& MsgErroECF,
                             const std::function<void()>& AntesDeImprimir,
                             const std::function<void()>& DepoisDeImprimir) {
    bool impresso = false;
    bool novaTentativa = false;
    while (!impresso) {
        try {
            if (novaTentativa) {
                // A failed attempt may have left a document open on the printer, so it is
                // cancelled before a new one is opened.
                Dono.LiberarECF(TIpeTEFDCupomAberto::Cancelar);
            }
            if (AntesDeImprimir) {
                AntesDeImprimir();
            }
            // With no lines the printer gets no report commands and the attempt counts as printed.
            if (!Linhas.empty()) {
                Dono.ComandarECF(opeAbreGerencial);
                Dono.ECFImprimeVia(trGerencial, 1, Linhas);
                Dono.ComandarECF(opeFechaGerencial);
            }
            impresso = true;
        } catch (const EIpeTEFDECF&) {
        }
        // Runs after every attempt, including one that ended in a printer error, so it pairs with
        // AntesDeImprimir.
        if (DepoisDeImprimir) {
            DepoisDeImprimir();
        }
        if (!impresso && Dono.DoExibeMsg(opmYesNo, MsgErroECF) != mrYes) {
            break;
        }
        novaTentativa = true;
    }
    return impresso;
}

bool ContinuarAguardando(TIpeTEFDClass& Provedor, TDateTime Inicio, TDateTime& Limite) {
    TIpeTEFD& dono = Provedor.Owner();
    // An EsperaResposta of zero or less turns the limit off, and the wait goes on without
    // questions.
    if (dono.EsperaResposta <= 0 || Now() <= Limite) {
        return true;
    }
    const std::string pergunta = "O Gerenciador Padrão " + Provedor.Name() + " não respondeu em " +
                                 IntToStr(SegundosEntreTEF(Now(), Inicio)) +
                                 " segundos.\r\nDeseja continuar aguardando ?";
    if (dono.DoExibeMsg(opmYesNo, pergunta) != mrYes) {
        return false;
    }
    // The new limit counts from the reply, not from the old limit. With 30 seconds, a yes given at
    // second 40 allows waiting until second 70, while the message keeps counting from Inicio.
    Limite = Now() + dono.EsperaResposta / 86400.0;
    return true;
}
