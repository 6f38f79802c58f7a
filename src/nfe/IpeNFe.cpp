/*
 * Implements the NF-e component: it builds the NFC-e QR-code and consultation addresses and the
 * contingency key, classifies status codes and XML, resolves web-service parameters, and hands
 * printing to a linked DANFE. Layout enumerators become service names through one table, and those
 * names become schema names through another; both feed the parameter and schema lookups inherited
 * from TIpeDFe. The document list and the event batch are shared state: EnviarEvento completes
 * events from loaded notes, and the event mail later names its attachment from the same batch. The
 * operations that would contact the authority check their input first and then end in
 * OperacaoNaoSuportada.
 */
#include "nfe/IpeNFe.h"

#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "nfe/nfAuxiliar.h"
#include "nfe/nfNFe.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>

namespace {

// Indexed directly by the numeric value of TLayOut, so the order here must be that of the enum:
// LayNFeRecepcaoEvento is 7 and picks "RecepcaoEvento". Inserting or moving an entry on one side
// only shifts every later service name.
const char* const Servicos[] = {
    "NfeRecepcao",          "NfeRetRecepcao",     "NfeCancelamento",     "NfeInutilizacao",
    "NfeConsultaProtocolo", "NfeStatusServico",   "NfeConsultaCadastro", "RecepcaoEvento",
    "NfeConsultaDest",      "NfeDownloadNF",      "NfeAutorizacao",      "NfeRetAutorizacao",
    "AdministrarCSCNFCe",   "NFeDistribuicaoDFe", "EventoEPEC",
};

// Pairs a service name with the base name of its XML schema. The match is on text, so the order of
// the rows does not matter.
struct SchemaDoServico {
    const char* servico;
    const char* schema;
};

// The service names must be spelled exactly as in Servicos, because GerarNomeArqSchema goes from
// the enum to that name and then looks it up here. Two services may share a schema, as NfeRecepcao
// and NfeAutorizacao do with "nfe".
constexpr SchemaDoServico Schemas[] = {
    {"NfeRecepcao", "nfe"},
    {"NfeRetRecepcao", "consReciNFe"},
    {"NfeCancelamento", "cancNFe"},
    {"NfeInutilizacao", "inutNFe"},
    {"NfeConsultaProtocolo", "consSitNFe"},
    {"NfeStatusServico", "consStatServ"},
    {"NfeConsultaCadastro", "consCad"},
    {"RecepcaoEvento", "envEvento"},
    {"NfeConsultaDest", "consNFeDest"},
    {"NfeDownloadNF", "downloadNFe"},
    {"NfeAutorizacao", "nfe"},
    {"NfeRetAutorizacao", "consReciNFe"},
    {"AdministrarCSCNFCe", "admCscNFCe"},
    {"NFeDistribuicaoDFe", "distDFeInt"},
    {"EventoEPEC", "envEPEC"},
};

// Writes two digits per byte, high half first, so byte 0xE7 becomes "E7" and empty input gives an
// empty string.
std::string HexaMaiusculo(const std::string& bytes) {
    static const char* const digitos = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The loop variable is unsigned because a negative char would make the shifted value a
    // negative index into the digit table.
    for (unsigned char c : bytes) {
        out += digitos[c >> 4];
        out += digitos[c & 0x0F];
    }
    return out;
}

// Hashes the bytes exactly as given, so callers must convert the text to its final encoding first.
// A SHA-1 digest has 20 bytes, which gives 40 hexadecimal characters.
std::string Sha1HexaMaiusculo(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    // EVP_Digest returns 1 on success and sets the real digest length, which is smaller than the
    // maximum-sized buffer. On failure the exception keeps an unfilled buffer from becoming a
    // hash.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &tamanho, EVP_sha1(), nullptr) != 1) {
        throw EIpeNFeException("Falha ao calcular o SHA-1 do QR-Code");
    }
    return HexaMaiusculo(std::string(reinterpret_cast<const char*>(digest), tamanho));
}

// Any value other than taProducao gives "2".
std::string CodigoAmbiente(TnfTipoAmbiente ambiente) {
    return ambiente == taProducao ? "1" : "2";
}

} // namespace

// There is no lookup or fallback here: the value must be one of the TLayOut enumerators.
std::string LayOutParaServico(TLayOut value) {
    return Servicos[value];
}

// The tag selects a base constructor that leaves start-up to this body. Virtual calls made while a
// base is being constructed do not reach overrides such as CriarConfiguracoes, so Inicializar is
// called only once the base is complete. The document list comes after it and receives this
// component.
TIpeNFe::TIpeNFe(TComponent* AOwner) : TIpeDFe(AOwner, AdiarInicio{}) {
    Inicializar();
    FNotasFiscais = std::make_unique<TNotasFiscais>(this);
}

TIpeNFe::~TIpeNFe() {
    // The printer is not ours: it only loses its link.
    SetDANFE(nullptr);
    // Destroys the list explicitly while the other members still exist. Left to the implicit
    // order, it would go after the members declared below it.
    FNotasFiscais.reset();
}

std::unique_ptr<TConfiguracoes> TIpeNFe::CriarConfiguracoes() {
    return std::make_unique<TConfiguracoesNFe>(this);
}

// Clears the link when the printer is being removed, so no dangling pointer stays behind. It sets
// the field directly instead of using SetDANFE, which would call methods on the departing printer.
void TIpeNFe::Notification(TComponent* AComponent, TOperation Operation) {
    TIpeDFe::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && FDANFE != nullptr &&
        AComponent == static_cast<TComponent*>(FDANFE)) {
        FDANFE = nullptr;
    }
}

// The new value is stored before the handler runs, so a handler that reads Status() sees it.
// Setting the current status again raises no event.
void TIpeNFe::SetStatus(TStatusIpeNFe stNewStatus) {
    if (stNewStatus == FStatus) {
        return;
    }
    FStatus = stNewStatus;
    if (OnStatusChange) {
        OnStatusChange(this);
    }
}

// Replaces the printer link on both sides and moves the free notification from the old printer to
// the new one. Null just unlinks.
void TIpeNFe::SetDANFE(TIpeNFeDANFEClass* value) {
    if (value == FDANFE) {
        return;
    }
    TIpeNFeDANFEClass* anterior = FDANFE;
    if (anterior) {
        anterior->RemoveFreeNotification(this);
    }
    // The field changes before either printer's setter is called. If that setter calls back into
    // SetDANFE with the same value, the equality test at the top ends the recursion.
    FDANFE = value;
    // The old printer is detached only if it still points here; one that already belongs to
    // another component keeps that link.
    if (anterior && anterior->IpeNFe() == this) {
        anterior->SetIpeNFe(nullptr);
    }
    if (value) {
        value->FreeNotification(this);
        value->SetIpeNFe(this);
    }
}

// NFC-e addresses and contingency key -----------------------------------------------------

TnfVersaoQrCode TIpeNFe::AjustarVersaoQRCode(TnfVersaoQrCode AVersaoQRCode,
                                             TnfVersaoDF AVersaoXML) const {
    // Relies on the enumerators being in version order. Layouts up to ve310 give veqr000 whatever
    // was configured, while later ones get at least veqr200: ve400 with veqr000 configured yields
    // veqr200.
    if (AVersaoXML <= ve310) {
        return veqr000;
    }
    return std::max(AVersaoQRCode, veqr200);
}

// Builds the QR-code text in one of two formats, chosen by the adjusted version. In both, the hash
// covers the parameters, the token identifier and the security code joined without separators, and
// the security code itself never appears in the returned address.
std::string TIpeNFe::GetURLQRCode(int CUF, TnfTipoAmbiente TipoAmbiente,
                                  const std::string& AChaveNFe, const std::string& Destinatario,
                                  TDateTime DataHoraEmissao, Currency ValorTotalNF,
                                  Currency ValorTotalICMS, const std::string& DigestValue,
                                  double Versao) {
    bool ok = false;
    const TnfVersaoQrCode versaoQR = AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode(),
                                                         VersaoNumericaParaVersaoDF(ok, Versao));
    const std::string uf = CodigoUFParaSigla(CUF);
    const std::string url =
        LerURLDeParams("NFCe", uf, TipoAmbiente, "URL-QRCode", VersaoQrCodeParaNumero(versaoQR));

    // Keeps digits only, so a key passed with a letter prefix gives the same positions for the
    // substrings taken below.
    const std::string chave = OnlyDigits(AChaveNFe);
    const std::string destinatario = Trim(Destinatario);

    // The hexadecimal text encodes the characters of the ISO date with its time-zone suffix, not a
    // numeric date. The zone depends on both the state and the date.
    std::string dhEmiHex = HexaMaiusculo(
        Utf8ToWin1252(DataHoraParaISO(DataHoraEmissao) + FusoHorarioPorUF(uf, DataHoraEmissao)));
    std::string digValHex = HexaMaiusculo(Utf8ToWin1252(DigestValue));
    // For these three state codes the hexadecimal text is lower-cased. This has to happen before
    // the hash is computed, because the hash covers the text as it appears in the address.
    if (CUF == 35 || CUF == 41 || CUF == 50) {
        dhEmiHex = LowerCase(dhEmiHex);
        digValHex = LowerCase(digValHex);
    }

    std::string csc = Configuracoes().Geral().CSC();
    if (csc.empty()) {
        // Without a configured code, one is composed from characters 7 to 14 of the key, the
        // configured constant and characters 3 and 4. A key starting 35240612345678 gives
        // "12345678", the constant, then "24".
        csc = Copy(chave, 7, 8) + Configuracoes().Geral().ConstanteTokenCSC() + Copy(chave, 3, 2);
    }

    int64_t idCSC = 0;
    // An identifier that is not a number counts as 0 and does not stop the address from being
    // built.
    if (!TryStrToInt64(Configuracoes().Geral().IdCSC(), idCSC)) {
        idCSC = 0;
    }
    // SetIdCSC stores the identifier padded, for example "000001". The veqr200 format needs it
    // without leading zeros, "1", while the other format keeps the six digits.
    const std::string idToken =
        versaoQR == veqr200 ? IntToStr(idCSC) : PadLeft(IntToStr(idCSC), 6, '0');

    const std::string vNF = ValorTotalNF.ToDecimalText(2);
    const std::string vICMS = ValorTotalICMS.ToDecimalText(2);

    if (versaoQR == veqr200) {
        std::string p = chave + "|2|" + CodigoAmbiente(TipoAmbiente) + "|";
        // Only keys whose emission type is 9 carry the day, the total and the digest. For day 5
        // and a total of 10.50 the inserted part is "05|10.50|" followed by the digest text and a
        // bar.
        if (ExtrairTipoEmissaoChaveAcesso(chave) == 9) {
            p += PadLeft(IntToStr(DayOf(DataHoraEmissao)), 2, '0') + "|" + vNF + "|" + digValHex +
                 "|";
        }
        // The bar between the identifier and the hash is added only in the returned text; it is
        // not part of what is hashed.
        const std::string hash = Sha1HexaMaiusculo(Utf8ToWin1252(p + idToken + csc));
        // A configured address that already contains "?p=" is used as it stands, so the marker is
        // not doubled.
        const std::string inicio = url.find("?p=") == std::string::npos ? url + "?p=" : url;
        return inicio + p + idToken + "|" + hash;
    }

    std::string p = "chNFe=" + chave + "&nVersao=100&tpAmb=" + CodigoAmbiente(TipoAmbiente);
    // An unidentified recipient leaves the whole parameter out, and since the hash is taken over
    // p, its absence is reflected there too.
    if (!destinatario.empty()) {
        p += "&cDest=" + destinatario;
    }
    p += "&dhEmi=" + dhEmiHex + "&vNF=" + vNF + "&vICMS=" + vICMS + "&digVal=" + digValHex +
         "&cIdToken=";
    // p ends in "&cIdToken=", so the identifier completes the last hashed parameter. The hash
    // parameter is appended afterwards because it cannot cover itself.
    const std::string hash = Sha1HexaMaiusculo(Utf8ToWin1252(p + idToken + csc));
    return url + (url.find('?') != std::string::npos ? "&" : "?") + p + idToken +
           "&cHashQRCode=" + hash;
}

// Uses the same version adjustment as GetURLQRCode, so both addresses of a document are looked up
// under the same QR-code version.
std::string TIpeNFe::GetURLConsultaNFCe(int CUF, TnfTipoAmbiente TipoAmbiente, double Versao) {
    bool ok = false;
    const TnfVersaoQrCode versaoQR = AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode(),
                                                         VersaoNumericaParaVersaoDF(ok, Versao));
    return LerURLDeParams("NFCe", CodigoUFParaSigla(CUF), TipoAmbiente, "URL-ConsultaNFCe",
                          VersaoQrCodeParaNumero(versaoQR));
}

// Joins state (2), emission type (1), taxpayer number (14), total in cents (14), two tax flags and
// the day (2), which makes 35 digits when each part has its nominal width, then adds a check digit
// as the 36th.
std::string TIpeNFe::GerarChaveContingencia(const TNFe& FNFe) const {
    const bool exterior = FNFe.Dest.EnderDest.UF == "EX";
    std::string chave;
    if (exterior) {
        chave = "99";
    } else {
        // On an outgoing note the state comes from the recipient's municipality, otherwise from
        // the issuer's. The first two digits of the municipality code are the state: 3550308 gives
        // "35".
        const int municipio =
            FNFe.Ide.tpNF == tnSaida ? FNFe.Dest.EnderDest.cMun : FNFe.Emit.EnderEmit.cMun;
        chave = Copy(IntToStr(municipio), 1, 2);
    }

    switch (FNFe.Ide.tpEmis) {
    case teContingencia:
    case teFSDA:
    case teSVCAN:
    case teSVCRS:
        chave += TipoEmissaoParaCodigo(FNFe.Ide.tpEmis);
        break;
    default:
        chave += "0";
        break;
    }

    // A recipient abroad gets 14 zeros, matching the "99" used as its state. An 11-digit number is
    // padded with three zeros on the left.
    chave += exterior ? std::string(14, '0') : PadLeft(Trim(FNFe.Dest.CNPJCPF), 14, '0');

    // The raw amount counts ten-thousandths, so dividing by 100 gives cents: 1234.56 is 12345600
    // raw, then 123456, padded to "00000000123456". Halves of a cent round away from zero.
    const int64_t centavos =
        std::llround(static_cast<double>(FNFe.Total.ICMSTot.vNF.Raw()) / 100.0);
    chave += PadLeft(IntToStr(centavos), 14, '0');
    chave += FNFe.Total.ICMSTot.vICMS != Currency() ? "1" : "2";
    chave += FNFe.Total.ICMSTot.vST != Currency() ? "1" : "2";
    chave += PadLeft(IntToStr(DayOf(FNFe.Ide.dEmi)), 2, '0');

    // Modulo 11 weights run from 2 to 9 starting at the right end and then repeat, which is why
    // the leftmost weight is 4.
    static constexpr int pesos[35] = {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3,
                                      2, 9, 8, 7, 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    const std::string digitos = OnlyDigits(chave);
    int digito = 0;
    // With fewer than 35 digits the weights would not line up, so no sum is made and the check
    // digit stays 0.
    if (digitos.size() >= 35) {
        int soma = 0;
        for (size_t i = 0; i < 35; ++i) {
            soma += (digitos[i] - '0') * pesos[i];
        }
        const int resto = soma % 11;
        // Remainders 0 and 1 would give 11 and 10, which do not fit one digit, so they become 0. A
        // sum of 137 leaves 5 and gives 6.
        digito = resto <= 1 ? 0 : 11 - resto;
    }
    return chave + IntToStr(digito);
}

// Status and codes -------------------------------------------------------------------------

bool TIpeNFe::CstatConfirmada(int AValue) const {
    switch (AValue) {
    case 100:
    case 110:
    case 150:
    case 301:
    case 302:
    case 303:
        return true;
    default:
        return false;
    }
}

// Shares the list of CstatConfirmada; a code added there is accepted here as well.
bool TIpeNFe::CstatProcessado(int AValue) const {
    return CstatConfirmada(AValue);
}

bool TIpeNFe::CstatCancelada(int AValue) const {
    return AValue == 101 || AValue == 151 || AValue == 155;
}

// State 13 is excluded only for NFC-e in ve310. The same state gets true for NFC-e in ve400, or
// for another model in ve310.
bool TIpeNFe::EhAutorizacao(TnfVersaoDF AVersao, TnfModeloDF AModelo, int AUFCodigo) const {
    if (AModelo == moNFCe && AVersao == ve310) {
        return AUFCodigo != 13;
    }
    return AVersao == ve310 || AVersao == ve400;
}

// Searches for opening tags without the closing bracket, so tags with attributes match too. The
// first hit wins: a text holding both "<infNFe" and "<infEvento" is taken as a note.
TSchemaNFe TIpeNFe::IdentificaSchema(const std::string& AXML) const {
    if (AXML.find("<infNFe") != std::string::npos) {
        return schNfe;
    }
    if (AXML.find("<infCanc") != std::string::npos) {
        return schcancNFe;
    }
    if (AXML.find("<infInut") != std::string::npos) {
        return schInutNFe;
    }
    if (AXML.find("<infEvento") != std::string::npos) {
        // The four codes starting with 2102 share one schema. Any other code, or a missing tag,
        // falls through to the correction-letter schema at the end of the block.
        const std::string tipo = Trim(TextBetween(AXML, "<tpEvento>", "</tpEvento>"));
        if (tipo == "110111") {
            return schEnvEventoCancNFe;
        }
        if (tipo == "210200" || tipo == "210210" || tipo == "210220" || tipo == "210240") {
            return schEnvConfRecebto;
        }
        if (tipo == "110140") {
            return schEnvEPEC;
        }
        return schEnvCCe;
    }
    // Text with none of the known tags is treated as a note, so the caller gets no sign that
    // nothing was recognised.
    return schNfe;
}

// Goes from layout to service name to schema name, then searches for the file. A service without a
// schema gives an empty string and no search is made.
std::string TIpeNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) {
    const std::string schema = NomeSchemaDoServico(LayOutParaServico(ALayOut));
    if (schema.empty()) {
        return {};
    }
    double versao = VersaoServico;
    return LocalizarArquivoSchema(schema, versao);
}

std::string TIpeNFe::GetNomeModeloDFe() const {
    return ModeloDFParaPrefixo(Configuracoes().Geral().ModeloDF());
}

std::string TIpeNFe::GetNameSpaceURI() const {
    return "http://www.portalfiscal.inf.br/nfe";
}

// The comparison is exact and case-sensitive; an unknown service returns an empty string, which
// GerarNomeArqSchema checks for.
std::string TIpeNFe::NomeSchemaDoServico(const std::string& NomeServico) const {
    for (const SchemaDoServico& item : Schemas) {
        if (NomeServico == item.servico) {
            return item.schema;
        }
    }
    return {};
}

// Looks the version up under the configured state, even in the contingency modes for which
// LerServicoDeParams switches to another section.
std::string TIpeNFe::LerVersaoDeParams(TLayOut LayOutServico) {
    const double versao = TIpeDFe::LerVersaoDeParams(
        GetNomeModeloDFe(), Configuracoes().WebServices().UF(),
        Configuracoes().WebServices().Ambiente(), LayOutParaServico(LayOutServico),
        VersaoDFParaNumero(Configuracoes().Geral().VersaoDF()));
    // Invariant settings force a decimal point whatever the regional settings are, so 4 is
    // returned as "4.00".
    return FormatFloat("0.00", versao, TFormatSettings::Invariant());
}

// Versao starts as the configured version and the texts start empty, so values left by the caller
// do not leak into the lookup.
void TIpeNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                                 std::string& Servico, std::string& SoapAction) {
    Versao = VersaoDFParaNumero(Configuracoes().Geral().VersaoDF());
    URL.clear();
    Servico.clear();
    SoapAction.clear();
    std::string uf = Configuracoes().WebServices().UF();
    // In the two SVC modes the parameters are read under a virtual state name instead of the
    // configured state.
    if (Configuracoes().Geral().FormaEmissao() == teSVCAN) {
        uf = "SVC-AN";
    } else if (Configuracoes().Geral().FormaEmissao() == teSVCRS) {
        uf = "SVC-RS";
    }
    TIpeDFe::LerServicoDeParams(GetNomeModeloDFe(), uf, Configuracoes().WebServices().Ambiente(),
                                LayOutParaServico(LayOutServico), Versao, URL, Servico, SoapAction);
}

// Off the printing road --------------------------------------------------------------------

bool TIpeNFe::Enviar(int ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    return Enviar(IntToStr(ALote), Imprimir, Sincrono, Zipado);
}

// Accepts 1 to 50 notes; 51 is reported with the current count. Assinar runs before the final
// raise, so an error from it reaches the caller first.
bool TIpeNFe::Enviar(const std::string&, bool, bool, bool) {
    if (FNotasFiscais->Count() <= 0) {
        GerarException("ERRO: Nenhuma NF-e adicionada ao Lote");
    }
    if (FNotasFiscais->Count() > 50) {
        GerarException(
            "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
            IntToStr(FNotasFiscais->Count()));
    }
    FNotasFiscais->Assinar();
    OperacaoNaoSuportada("envio de NF-e à SEFAZ");
}

bool TIpeNFe::Cancelamento(const std::string&, int) {
    if (FNotasFiscais->Count() == 0) {
        GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica Informada!");
    }
    OperacaoNaoSuportada("cancelamento de NF-e junto à SEFAZ");
}

// A key or at least one loaded note is enough to pass the check.
bool TIpeNFe::Consultar(const std::string& AChave) {
    if (FNotasFiscais->Count() == 0 && AChave.empty()) {
        GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
    }
    OperacaoNaoSuportada("consulta de NF-e à SEFAZ");
}

// Replaces the whole event batch with a copy of the correction letters. EnviarEvento then
// completes the copies, and the originals in FCartaCorrecao stay as they were filled.
bool TIpeNFe::EnviarCartaCorrecao(int idLote) {
    FEventoNFe.Evento = FCartaCorrecao.CCe.Evento;
    return EnviarEvento(idLote);
}

// Checks for 1 to 20 events, then fills missing fields from the loaded notes. The events are
// changed in place, so the completed values remain in FEventoNFe after the closing exception.
bool TIpeNFe::EnviarEvento(int idLote) {
    const int quantidade = static_cast<int>(FEventoNFe.Evento.size());
    if (quantidade <= 0) {
        GerarException("ERRO: Nenhum Evento adicionado ao Lote");
    }
    if (quantidade > 20) {
        GerarException(
            "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: " +
            IntToStr(quantidade));
    }
    FEventoNFe.idLote = idLote;
    for (TInfEventoCollectionItem& evento : FEventoNFe.Evento) {
        if (evento.nSeqEvento == 0) {
            evento.nSeqEvento = 1;
        }
        // The configured environment always overwrites the one set on the event.
        evento.tpAmb = Configuracoes().WebServices().Ambiente();
        if (FNotasFiscais->Count() == 0) {
            continue;
        }
        NotaFiscal* nota = nullptr;
        // An event without a key refers to the first loaded note. With a key, the note is searched
        // by its digits, so prefixes and punctuation in the key do not matter.
        if (evento.Chave.empty()) {
            nota = &FNotasFiscais->Items(0);
        } else {
            for (int i = 0; i < FNotasFiscais->Count() && !nota; ++i) {
                if (FNotasFiscais->Items(i).NumID() == OnlyDigits(evento.Chave)) {
                    nota = &FNotasFiscais->Items(i);
                }
            }
            if (!nota) {
                GerarException("Não existe NFe com a chave [" + evento.Chave + "] carregada");
                // GerarException can return when a log handler takes the error. The event is then
                // skipped, since nota is null and would be dereferenced below.
                continue;
            }
        }
        // Only empty fields are filled, so values set by the caller win. The protocol is taken
        // from the note for cancellations alone.
        if (evento.CNPJ.empty()) {
            evento.CNPJ = nota->NFe().Emit.CNPJCPF;
        }
        if (evento.Chave.empty()) {
            evento.Chave = nota->NumID();
        }
        if (evento.tpEvento == teCancelamento && evento.nProt.empty()) {
            evento.nProt = nota->NFe().procNFe.nProt;
        }
    }
    OperacaoNaoSuportada("envio de eventos à SEFAZ");
}

bool TIpeNFe::ConsultaNFeDest(const std::string&, int, int, const std::string&) {
    GerarException("Após 02/05/2017 o Web Service ConsultaNFeDest foi desativado pela SEFAZ.\r"
                   "Favor utilizar o método DistribuicaoDFe.");
    // Reached when GerarException reported the message to a log handler instead of throwing.
    return false;
}

bool TIpeNFe::Download() {
    GerarException("Após 02/05/2017 o Web Service DownloadNFe foi desativado pela SEFAZ.\r"
                   "Favor utilizar o método DistribuicaoDFe.");
    return false;
}

bool TIpeNFe::AdministrarCSC(const std::string&, int, int, const std::string&) {
    OperacaoNaoSuportada("administração do CSC junto à SEFAZ");
}

bool TIpeNFe::DistribuicaoDFe(int, const std::string&, const std::string&, const std::string&,
                              const std::string&) {
    OperacaoNaoSuportada("distribuição de DF-e");
}

// This and the next two variants put their one search value in its own position and leave the
// others empty, so the argument order decides the kind of query.
bool TIpeNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                       const std::string& AultNSU) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, AultNSU, "", "");
}

bool TIpeNFe::DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                    const std::string& ANSU) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, "", ANSU, "");
}

bool TIpeNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF,
                                         const std::string& AchNFe) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, "", "", AchNFe);
}

bool TIpeNFe::Inutilizar(const std::string&, const std::string&, int, int, int, int) {
    OperacaoNaoSuportada("inutilização de numeração junto à SEFAZ");
}

void TIpeNFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                          const std::vector<std::string>* sMensagem,
                          const std::vector<std::string>* sCC,
                          const std::vector<std::string>* Anexos, const std::string* StreamNFe,
                          const std::string& NomeArq, const std::vector<std::string>* sReplyTo) {
    SetStatus(stNFeEmail);
    // The destructor puts the status back on every exit, including an exception from the inherited
    // send. It sets stIdle, not the status that was active before.
    struct VoltarAoRepouso {
        TIpeNFe& componente;
        ~VoltarAoRepouso() { componente.SetStatus(stIdle); }
    } voltar{*this};
    TIpeDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, StreamNFe, NomeArq, sReplyTo);
}

void TIpeNFe::EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                                const std::vector<std::string>* sMensagem,
                                const std::vector<std::string>* sCC,
                                const std::vector<std::string>* Anexos,
                                const std::vector<std::string>* sReplyTo) {
    // The PDF is produced first so that it exists when it is attached below.
    ImprimirEventoPDF();
    // Works on a copy, so the caller's list does not gain the generated file. A null list counts
    // as empty.
    std::vector<std::string> anexos = Anexos ? *Anexos : std::vector<std::string>{};
    if (FDANFE && !FEventoNFe.Evento.empty()) {
        // Only the first event names the file: its Id reduced to digits plus the suffix. PathPDF()
        // is joined directly, so it has to end with a separator.
        anexos.push_back(FDANFE->PathPDF() + OnlyDigits(FEventoNFe.Evento.front().Id) +
                         "-procEventoNFe.pdf");
    }
    EnviarEmail(sPara, sAssunto, sMensagem, sCC, &anexos, nullptr, "", sReplyTo);
}

// Each printing method goes through this check before using the pointer. The false result matters
// when the error was logged instead of thrown.
bool TIpeNFe::VerificarDANFE() {
    if (FDANFE == nullptr) {
        GerarException("Componente DANFE não associado.");
        return false;
    }
    return true;
}

void TIpeNFe::ImprimirEvento() {
    if (VerificarDANFE()) {
        FDANFE->ImprimirEVENTO(nullptr);
    }
}

void TIpeNFe::ImprimirEventoPDF() {
    if (VerificarDANFE()) {
        FDANFE->ImprimirEVENTOPDF(nullptr);
    }
}

void TIpeNFe::ImprimirInutilizacao() {
    if (VerificarDANFE()) {
        FDANFE->ImprimirINUTILIZACAO(nullptr);
    }
}

void TIpeNFe::ImprimirInutilizacaoPDF() {
    if (VerificarDANFE()) {
        FDANFE->ImprimirINUTILIZACAOPDF(nullptr);
    }
}
