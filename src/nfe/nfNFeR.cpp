/*
 * Fills an invoice object from the XML text held by a TLeitor, one layout group at a time. LerXml
 * takes the identifier and the layout version first, because the version kept in FVersao decides
 * which tags the later methods read. The reader carries a current group: rExtraiView selects one
 * by level and tag, and the field calls that follow look up tags by name in it, so a parent's own
 * fields are read before a child group is selected. Items go through a second reader that is given
 * one item at a time. Texts that stand for enumerations are converted through a cache shared by
 * the whole object.
 */
#include "nfNFeR.h"

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

#include <cmath>
#include <cstring>

namespace {

// The short wrappers here differ only in the type they return. None of them selects a group, so
// the caller must have extracted the right one before the first field is read.
std::string S(TLeitor& l, const TNomeTag& tag) {
    return l.rCampoStr(tag);
}
std::string E(TLeitor& l, const TNomeTag& tag) {
    return l.rCampoEsp(tag);
}
int I(TLeitor& l, const TNomeTag& tag) {
    return l.rCampoInt(tag);
}
Currency D(TLeitor& l, const TNomeTag& tag) {
    return l.rCampoCur(tag);
}
double Dbl(TLeitor& l, const TNomeTag& tag) {
    return l.rCampoDbl(tag);
}
// Dt asks the reader for a date alone and DH, below, for a date with its time. LerIdentificacao
// picks between them by layout version.
TDateTime Dt(TLeitor& l, const TNomeTag& tag) {
    return l.rCampoData(tcDat, tag);
}
TDateTime DH(TLeitor& l, const TNomeTag& tag) {
    return l.rCampoData(tcDatHor, tag);
}

// An empty view is how the reader reports that a group was not found. The same test ends the loops
// over repeated groups, at the first occurrence number that does not exist.
bool Presente(std::string_view grupo) {
    return !grupo.empty();
}

// A number held as a double, written as the layout writes a code ("1", not "1.0").
std::string TextoDoNumero(double valor) {
    // Whole numbers below 10^15 print as their digits; "-0" is left to the general form.
    if (valor == std::floor(valor) && std::fabs(valor) < 1e15 && !std::signbit(valor))
        return std::to_string(static_cast<int64_t>(valor));
    // Fractions such as 1.5 come here, and so do infinity, which fails the 1e15 bound, and NaN,
    // which is not equal to its own floor. The invariant settings keep the text independent of the
    // machine's locale.
    return FloatToStr(valor, TFormatSettings::Invariant());
}

// Deletes CR LF pairs in place with one read index and one write index, so a long text costs a
// single pass and no second buffer. A CR or LF standing alone is kept.
void RemoverCRLF(std::string& texto) {
    size_t escrito = texto.find("\r\n");
    if (escrito == std::string::npos)
        return;
    // Everything before the first pair is already in its final place, so copying starts there.
    // With "a", CR, LF, "b" the write index starts at 1, the pair is skipped, "b" moves to
    // position 1 and the final resize cuts the text to 2 characters.
    for (size_t i = escrito; i < texto.size(); ++i) {
        if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') {
            ++i;
            continue;
        }
        texto[escrito++] = texto[i];
    }
    texto.resize(escrito);
}

// Erases just the first occurrence, and leaves the text as it is when the part does not occur.
void RemoverPrimeira(std::string& texto, std::string_view parte) {
    const size_t p = texto.find(parte);
    if (p != std::string::npos)
        texto.erase(p, parte.size());
}

} // namespace

// Converts a code text to its enumeration and remembers the answer. The key is the raw bytes of
// the converter's address followed by the code, so "1" for tpNF and "1" for tpAmb get separate
// entries. The address part has a fixed length, which keeps two different pairs from forming the
// same key. This relies on a converter giving the same result each time for the same text.
template <typename T>
T TNFeR::Codigo(T (*conversao)(bool&, const std::string&), const std::string& codigo) {
    // The cache stores each value as a uint8_t, so a wider enumeration would lose its upper bits
    // on the way in. The assertion stops such a type at compile time.
    static_assert(sizeof(T) == 1);
    std::string chave(reinterpret_cast<const char*>(&conversao), sizeof conversao);
    chave += codigo;
    const auto achado = FCodigos.find(chave);
    if (achado != FCodigos.end())
        return static_cast<T>(achado->second);
    // A code the converter does not recognise yields whatever value the converter returns for it,
    // and that value is cached like the others.
    bool ok = false;
    const T valor = conversao(ok, codigo);
    FCodigos.emplace(std::move(chave), static_cast<uint8_t>(valor));
    return valor;
}

// Converts the code exactly as it is written in the tag, so leading zeros count: "01" and "1" are
// different codes here. Compare IC below.
template <typename T>
T TNFeR::C(TLeitor& l, const TNomeTag& tag, T (*conversao)(bool&, const std::string&)) {
    return Codigo(conversao, l.rCampoStr(tag));
}

// Passes the code through an integer first, so "01" and "1" reach the converter as the same text
// "1". Use it for converters whose codes have no leading zeros.
template <typename T>
T TNFeR::IC(TLeitor& l, const TNomeTag& tag, T (*conversao)(bool&, const std::string&)) {
    return Codigo(conversao, std::to_string(l.rCampoInt(tag)));
}

// The reader is created here without a document. Its text must be loaded before LerXml is called,
// since that method searches it straight away.
TNFeR::TNFeR(TNFe& AOwner) : FLeitor(std::make_unique<TLeitor>()), FNFe(AOwner) {}

// Raises an exception when the identifier or the version cannot be read, and otherwise returns
// true. Both checks come before any group is read, so a document that fails them leaves the group
// data untouched, though the ID may already have been assigned.
bool TNFeR::LerXml() {
    TLeitor& l = *FLeitor;
    // Makes the whole text the current group, so the attribute lookups below do not depend on what
    // an earlier call left selected.
    l.SetGrupoArquivo();
    // The quote style is judged once, from the versao attribute, and LerItens then uses it to find
    // the end of each item number and to rebuild the item's opening tag.
    FAspas = l.Arquivo().find("versao=\"") != std::string::npos ? '"' : '\'';

    FNFe.infNFe.ID = l.rAtributo("Id=", "infNFe");
    // An identifier made of letters alone counts as missing, because the digits are what
    // identifies the invoice.
    if (OnlyDigits(FNFe.infNFe.ID).empty())
        throw Exception("Não encontrei o atributo: Id");
    // A decimal comma is turned into a point before parsing, so "3,10" and "3.10" both give 3.1
    // under the invariant settings.
    std::string versao = Trim(l.rAtributo("versao=", "infNFe"));
    for (char& c : versao)
        if (c == ',')
            c = '.';
    const double numero = StrToFloatDef(versao, -1, TFormatSettings::Invariant());
    // The default comes back unchanged when the text is empty or is not a number, so the exact
    // comparison with -1 is reliable even though the value is a double.
    if (numero == -1)
        throw Exception("Não encontrei o atributo: versao");
    FNFe.infNFe.SetVersao(numero);
    // The version is taken back from the model after being set there, so the branches below test
    // the same value that users of the invoice see.
    FVersao = FNFe.infNFe.Versao();

    // This must run before LerItens, because the IPI reading of each item uses Ide.tpNF to choose
    // a default.
    LerIdentificacao();
    LerEmitente();
    LerAvulsa();
    LerDestinatario();
    LerLocal(FNFe.Retirada, "retirada"_tag);
    LerLocal(FNFe.Entrega, "entrega"_tag);
    LerAutXML();
    LerItens();
    LerTotais();
    LerTransporte();
    LerCobranca();
    LerPagamentos();
    LerInformacoesAdicionais();
    LerExportacaoCompraCana();
    LerAssinatura();
    LerSuplementar();
    LerProtocolo();
    return true;
}

void TNFeR::LerIdentificacao() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "ide"_tag)))
        return;
    TIde& ide = FNFe.Ide;
    ide.cUF = I(l, "cUF"_tag);
    ide.cNF = I(l, "cNF"_tag);
    // A code that reads as zero is stored as -2, so zero is never left in cNF by this method.
    if (ide.cNF == 0)
        ide.cNF = -2;
    ide.natOp = S(l, "natOp"_tag);
    ide.indPag = C(l, "indPag"_tag, CodigoParaIndicadorPagamento);
    ide.modelo = I(l, "mod"_tag);
    ide.serie = I(l, "serie"_tag);
    ide.nNF = I(l, "nNF"_tag);
    // From layout 3.0 on, date and time share one tag. Older layouts have plain dates and a
    // separate time of departure, which goes to hSaiEnt; that field is not assigned for the newer
    // ones.
    if (FVersao >= 3.0) {
        ide.dEmi = DH(l, "dhEmi"_tag);
        ide.dSaiEnt = DH(l, "dhSaiEnt"_tag);
    } else {
        ide.dEmi = Dt(l, "dEmi"_tag);
        ide.dSaiEnt = Dt(l, "dSaiEnt"_tag);
        ide.hSaiEnt = l.rCampoData(tcHor, "hSaiEnt"_tag);
    }
    ide.tpNF = C(l, "tpNF"_tag, CodigoParaTipoNF);
    // Tags introduced with layout 3.0 are skipped for older documents, so the field keeps the
    // value it had before the read instead of one converted from a missing tag.
    if (FVersao >= 3.0)
        ide.idDest = C(l, "idDest"_tag, CodigoParaDestinoOperacao);
    ide.cMunFG = I(l, "cMunFG"_tag);
    ide.tpImp = C(l, "tpImp"_tag, CodigoParaTipoImpressao);
    ide.tpEmis = C(l, "tpEmis"_tag, CodigoParaTipoEmissao);
    ide.cDV = I(l, "cDV"_tag);
    ide.tpAmb = C(l, "tpAmb"_tag, CodigoParaTipoAmbiente);
    ide.finNFe = C(l, "finNFe"_tag, CodigoParaFinalidadeNFe);
    if (FVersao >= 3.0) {
        ide.indFinal = C(l, "indFinal"_tag, CodigoParaConsumidorFinal);
        ide.indPres = C(l, "indPres"_tag, CodigoParaPresencaComprador);
    }
    ide.procEmi = C(l, "procEmi"_tag, CodigoParaProcessoEmissao);
    ide.verProc = S(l, "verProc"_tag);
    ide.dhCont = DH(l, "dhCont"_tag);
    ide.xJust = S(l, "xJust"_tag);
    // This comes last because it selects NFref groups inside ide, after which the fields of ide
    // itself are no longer in the current group.
    LerReferenciados();
}

void TNFeR::LerReferenciados() {
    TLeitor& l = *FLeitor;
    // Selects ide again so that the level 2 search below looks inside it, whatever was read before
    // the call.
    l.rExtraiView(1, "ide"_tag);
    FNFe.Ide.NFref.Clear();
    // Occurrences are numbered from 1, and the search for number n restarts from the parent each
    // time. Selecting a deeper group inside a loop body therefore does not disturb the next round.
    for (int n = 1; Presente(l.rExtraiView(2, "NFref"_tag, "", n)); ++n) {
        TNFrefCollectionItem& ref = FNFe.Ide.NFref.Add();
        ref.refNFe = E(l, "refNFe"_tag);
        // The content of refNF is used only as a presence test. The fields are then read by name
        // from the enclosing NFref, without narrowing the group any further.
        if (!Trim(E(l, "refNF"_tag)).empty()) {
            ref.RefNF.cUF = I(l, "cUF"_tag);
            ref.RefNF.AAMM = E(l, "AAMM"_tag);
            ref.RefNF.CNPJ = E(l, "CNPJ"_tag);
            ref.RefNF.modelo = I(l, "mod"_tag);
            ref.RefNF.serie = I(l, "serie"_tag);
            ref.RefNF.nNF = I(l, "nNF"_tag);
        }
        if (!Trim(E(l, "refNFP"_tag)).empty()) {
            ref.RefNFP.cUF = I(l, "cUF"_tag);
            ref.RefNFP.AAMM = E(l, "AAMM"_tag);
            ref.RefNFP.CNPJCPF = l.rCampoCNPJCPF();
            ref.RefNFP.IE = E(l, "IE"_tag);
            // The model number goes through an integer before it is stored as text, so "04" is
            // kept as "4".
            ref.RefNFP.modelo = std::to_string(I(l, "mod"_tag));
            ref.RefNFP.serie = I(l, "serie"_tag);
            ref.RefNFP.nNF = I(l, "nNF"_tag);
        }
        ref.refCTe = E(l, "refCTe"_tag);
        ref.RefECF.modelo = C(l, "mod"_tag, CodigoParaECFModRef);
        ref.RefECF.nECF = S(l, "nECF"_tag);
        ref.RefECF.nCOO = S(l, "nCOO"_tag);
    }
}

// Serves both the issuer and the recipient. It selects no group itself, so the caller must already
// have made the address group current.
void TNFeR::LerEndereco(TEndereco& endereco) {
    TLeitor& l = *FLeitor;
    endereco.xLgr = S(l, "xLgr"_tag);
    endereco.nro = S(l, "nro"_tag);
    endereco.xCpl = S(l, "xCpl"_tag);
    endereco.xBairro = S(l, "xBairro"_tag);
    endereco.cMun = I(l, "cMun"_tag);
    endereco.xMun = S(l, "xMun"_tag);
    endereco.UF = S(l, "UF"_tag);
    endereco.CEP = I(l, "CEP"_tag);
    endereco.cPais = I(l, "cPais"_tag);
    // The country code and the country name have separate defaults, each applied only when its own
    // tag gives nothing. An address with a code but no name keeps its code and receives the
    // default name.
    if (endereco.cPais == 0)
        endereco.cPais = 1058;
    endereco.xPais = S(l, "xPais"_tag);
    if (endereco.xPais.empty())
        endereco.xPais = "BRASIL";
    endereco.fone = S(l, "fone"_tag);
}

void TNFeR::LerEmitente() {
    TLeitor& l = *FLeitor;
    TEmit& emit = FNFe.Emit;
    if (Presente(l.rExtraiView(1, "emit"_tag))) {
        emit.CNPJCPF = l.rCampoCNPJCPF();
        emit.xNome = S(l, "xNome"_tag);
        emit.xFant = S(l, "xFant"_tag);
        emit.IE = S(l, "IE"_tag);
        emit.IEST = S(l, "IEST"_tag);
        emit.IM = S(l, "IM"_tag);
        emit.CNAE = S(l, "CNAE"_tag);
        emit.CRT = C(l, "CRT"_tag, CodigoParaCRT);
    }
    // The issuer is selected again so that the level 2 search runs inside it. The address has to
    // come after the issuer's own fields, since selecting it narrows the current group.
    if (Presente(l.rExtraiView(1, "emit"_tag)) && Presente(l.rExtraiView(2, "enderEmit"_tag)))
        LerEndereco(emit.EnderEmit);
}

void TNFeR::LerAvulsa() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "avulsa"_tag)))
        return;
    TAvulsa& avulsa = FNFe.Avulsa;
    avulsa.CNPJ = S(l, "CNPJ"_tag);
    avulsa.xOrgao = S(l, "xOrgao"_tag);
    avulsa.matr = S(l, "matr"_tag);
    avulsa.xAgente = S(l, "xAgente"_tag);
    avulsa.fone = S(l, "fone"_tag);
    avulsa.UF = S(l, "UF"_tag);
    avulsa.nDAR = S(l, "nDAR"_tag);
    avulsa.dEmi = Dt(l, "dEmi"_tag);
    avulsa.vDAR = D(l, "vDAR"_tag);
    avulsa.repEmi = S(l, "repEmi"_tag);
    avulsa.dPag = Dt(l, "dPag"_tag);
}

// Blocks guarded by the version test read tags that exist from layout 3.0 on. For older documents
// those fields are left as they were.
void TNFeR::LerDestinatario() {
    TLeitor& l = *FLeitor;
    TDest& dest = FNFe.Dest;
    if (Presente(l.rExtraiView(1, "dest"_tag))) {
        dest.CNPJCPF = l.rCampoCNPJCPF();
        if (FVersao >= 3.0)
            dest.idEstrangeiro = S(l, "idEstrangeiro"_tag);
        dest.xNome = S(l, "xNome"_tag);
        if (FVersao >= 3.0)
            dest.indIEDest = C(l, "indIEDest"_tag, CodigoParaIndicadorIEDest);
        dest.IE = S(l, "IE"_tag);
        dest.ISUF = S(l, "ISUF"_tag);
        if (FVersao >= 3.0)
            dest.IM = S(l, "IM"_tag);
        dest.Email = S(l, "email"_tag);
    } else {
        // An invoice without a recipient group is marked as having a buyer who does not
        // contribute, so this field is set even when nothing could be read.
        dest.indIEDest = inNaoContribuinte;
    }
    if (Presente(l.rExtraiView(1, "dest"_tag)) && Presente(l.rExtraiView(2, "enderDest"_tag)))
        LerEndereco(dest.EnderDest);
}

// Reads either the pickup or the delivery place, which have the same fields, from the group named
// by the caller. When the group is absent the target is not touched.
void TNFeR::LerLocal(TLocal& local, const TNomeTag& grupo) {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, grupo)))
        return;
    local.CNPJCPF = l.rCampoCNPJCPF();
    local.xLgr = S(l, "xLgr"_tag);
    local.nro = S(l, "nro"_tag);
    local.xCpl = S(l, "xCpl"_tag);
    local.xBairro = S(l, "xBairro"_tag);
    local.cMun = I(l, "cMun"_tag);
    local.xMun = S(l, "xMun"_tag);
    local.UF = S(l, "UF"_tag);
}

void TNFeR::LerAutXML() {
    TLeitor& l = *FLeitor;
    // Lists are emptied before they are filled, so reading a second document into the same invoice
    // does not append to the entries of the first.
    FNFe.autXML.Clear();
    for (int n = 1; Presente(l.rExtraiView(1, "autXML"_tag, "", n)); ++n)
        FNFe.autXML.Add().CNPJCPF = l.rCampoCNPJCPF();
}

// Items ------------------------------------------------------------------------------------

void TNFeR::LerItens() {
    // The opening text is matched literally, so an item is recognised only when nItem is the first
    // attribute and one space separates it from the tag name.
    static constexpr std::string_view InicioItem = "<det nItem=";
    static constexpr std::string_view FimItem = "</det>";
    const std::string& arquivo = FLeitor->Arquivo();
    FNFe.Det.Clear();

    const size_t inicioBloco = ProcurarTexto(arquivo, InicioItem);
    // The items lie between the first opening tag and the totals group. If either is missing, or
    // the totals come first, the method ends with the list already emptied.
    const size_t fimBloco = ProcurarTexto(arquivo, "<total");
    if (inicioBloco == std::string::npos || fimBloco == std::string::npos ||
        fimBloco <= inicioBloco)
        return;
    // Without CR LF pairs the items are read in place, through the document's own tag index;
    // with them, each item is read from a copy of the block without them.
    std::string_view bloco(arquivo.data() + inicioBloco, fimBloco - inicioBloco);
    // Declared outside the branch because the block may become a view of this string, which then
    // has to stay alive and unchanged until the last item is read.
    std::string semCRLF;
    const bool emCopia = bloco.find("\r\n") != std::string_view::npos;
    if (emCopia) {
        semCRLF.assign(bloco);
        RemoverCRLF(semCRLF);
        bloco = semCRLF;
    }

    // One reader serves every item in turn, which leaves the groups selected in the main reader
    // alone.
    TLeitor item;
    item.SetReferenciasDoDocumento(FLeitor->ReferenciasDoDocumento());
    size_t cursor = 0;
    while (true) {
        const size_t inicio = ProcurarTexto(bloco, InicioItem, cursor);
        const size_t fim = ProcurarTexto(bloco, FimItem, cursor);
        // Both positions are searched from the same cursor. A closing tag that comes before the
        // next opening one means the block is not well paired, and reading stops with the items
        // found so far.
        if (inicio == std::string_view::npos || fim == std::string_view::npos || fim < inicio)
            break;
        // The end includes the closing tag, so the item is a complete element and the cursor
        // starts just after it for the next round.
        const size_t fimAtual = fim + FimItem.size();
        const std::string_view atual = bloco.substr(inicio, fimAtual - inicio);
        cursor = fimAtual;

        // The reader takes "Item " and the item as its whole text; the prefix holds no tag, so
        // reading the item alone finds the same.
        if (emCopia) {
            std::string texto;
            texto.reserve(atual.size() + 5);
            texto += "Item ";
            texto += atual;
            item.SetArquivo(std::move(texto));
        } else {
            item.SetArquivoParte(*FLeitor, atual);
        }

        // The 7 skips the six characters of the attribute name with its equals sign, plus the
        // opening quote. For item 12 the name is found at 5, the number starts at 12 and the
        // closing quote is at 14, which leaves "12". The minimum keeps the start within the text,
        // as substr throws beyond its end.
        const size_t p = std::min(atual.find("nItem=") + 7, atual.size());
        const size_t q = atual.find(FAspas, p);
        const int nItem = StrToInt(
            std::string(atual.substr(p, q == std::string_view::npos ? atual.npos : q - p)));

        // The opening tag is rebuilt with its attribute, using the quote style found in LerXml.
        // Because it then differs from the closing name, the latter is passed separately as "det".
        const std::string tag =
            "det nItem=" + std::string(1, FAspas) + std::to_string(nItem) + std::string(1, FAspas);
        item.rExtraiView(1, tag, "det");
        TDetCollectionItem& det = FNFe.Det.Add();
        det.Prod.nItem = nItem;
        // This field belongs to the item itself, so it is read before LerItem moves the reader on
        // to the product and tax groups.
        det.infAdProd = S(item, "infAdProd"_tag);
        LerItem(item, det);
    }
}

// Expects the item to be selected at level 1 of the given reader. The product, the taxes and the
// returned tax are siblings at level 2, so each selection replaces the one before.
void TNFeR::LerItem(TLeitor& l, TDetCollectionItem& det) {
    LerProduto(l, det.Prod);
    LerImpostos(l, det.Imposto);
    if (Presente(l.rExtraiView(2, "impostoDevol"_tag))) {
        det.pDevol = D(l, "pDevol"_tag);
        if (Presente(l.rExtraiView(3, "IPI"_tag)))
            det.vIPIDevol = D(l, "vIPIDevol"_tag);
    }
}

void TNFeR::LerProduto(TLeitor& l, TProd& prod) {
    l.rExtraiView(2, "prod"_tag);
    prod.cProd = S(l, "cProd"_tag);
    prod.cEAN = S(l, "cEAN"_tag);
    prod.xProd = S(l, "xProd"_tag);
    prod.NCM = S(l, "NCM"_tag);
    prod.CEST = S(l, "CEST"_tag);
    // These three tags are read for layout 4.0 and later; otherwise the fields keep their previous
    // values.
    if (FVersao >= 4.0) {
        prod.indEscala = C(l, "indEscala"_tag, CodigoParaIndicadorEscala);
        prod.CNPJFab = S(l, "CNPJFab"_tag);
        prod.cBenef = S(l, "cBenef"_tag);
    }
    prod.EXTIPI = S(l, "EXTIPI"_tag);
    prod.CFOP = E(l, "CFOP"_tag);
    prod.uCom = S(l, "uCom"_tag);
    prod.qCom = D(l, "qCom"_tag);
    // Unit prices can carry more decimals than the four a Currency keeps, so they are held as
    // doubles, while the amounts around them are Currency.
    prod.vUnCom = Dbl(l, "vUnCom"_tag);
    prod.vProd = D(l, "vProd"_tag);
    prod.cEANTrib = S(l, "cEANTrib"_tag);
    prod.uTrib = S(l, "uTrib"_tag);
    prod.qTrib = D(l, "qTrib"_tag);
    prod.vUnTrib = Dbl(l, "vUnTrib"_tag);
    prod.vFrete = D(l, "vFrete"_tag);
    prod.vSeg = D(l, "vSeg"_tag);
    prod.vDesc = D(l, "vDesc"_tag);
    prod.vOutro = D(l, "vOutro"_tag);
    // The indicator is read as a number and written back as text for the converter. A value of 1.0
    // becomes "1", where a plain floating point format could give a text the converter does not
    // know.
    prod.IndTot = Codigo(CodigoParaIndicadorTotal, TextoDoNumero(Dbl(l, "indTot"_tag)));
    prod.xPed = S(l, "xPed"_tag);
    prod.nItemPed = S(l, "nItemPed"_tag);
    prod.nRECOPI = S(l, "nRECOPI"_tag);
    prod.nFCI = S(l, "nFCI"_tag);

    // The extracted text still includes the group's own tag, which is why the value can be read
    // under the same name as the group.
    prod.NVE.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "NVE"_tag, "", n)); ++n)
        prod.NVE.Add().NVE = S(l, "NVE"_tag);

    prod.DI.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "DI"_tag, "", n)); ++n) {
        TDICollectionItem& di = prod.DI.Add();
        di.nDi = S(l, "nDI"_tag);
        di.dDi = Dt(l, "dDI"_tag);
        di.xLocDesemb = S(l, "xLocDesemb"_tag);
        di.UFDesemb = S(l, "UFDesemb"_tag);
        di.dDesemb = Dt(l, "dDesemb"_tag);
        // This code and tpIntermedio below are converted through an integer, so a leading zero in
        // the document makes no difference.
        di.tpViaTransp = IC(l, "tpViaTransp"_tag, CodigoParaTipoViaTransp);
        di.vAFRMM = D(l, "vAFRMM"_tag);
        di.tpIntermedio = IC(l, "tpIntermedio"_tag, CodigoParaTipoIntermedio);
        di.CNPJ = l.rCampoCNPJCPF();
        di.UFTerceiro = S(l, "UFTerceiro"_tag);
        di.cExportador = S(l, "cExportador"_tag);
        di.adi.Clear();
        // The additions are one level below their declaration. All fields of the declaration are
        // read above, because from here on the current group is a single addition.
        for (int a = 1; Presente(l.rExtraiView(4, "adi"_tag, "", a)); ++a) {
            TAdiCollectionItem& adi = di.adi.Add();
            adi.nAdicao = I(l, "nAdicao"_tag);
            adi.nSeqAdi = I(l, "nSeqAdic"_tag);
            adi.cFabricante = S(l, "cFabricante"_tag);
            adi.vDescDI = D(l, "vDescDI"_tag);
            adi.nDraw = S(l, "nDraw"_tag);
        }
    }

    prod.detExport.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "detExport"_tag, "", n)); ++n) {
        TdetExportCollectionItem& exportacao = prod.detExport.Add();
        exportacao.nDraw = S(l, "nDraw"_tag);
        // The drawback number sits directly in detExport and is therefore read first. The three
        // fields after this line are looked up once exportInd has been selected.
        l.rExtraiView(4, "exportInd"_tag);
        exportacao.nRE = S(l, "nRE"_tag);
        exportacao.chNFe = S(l, "chNFe"_tag);
        exportacao.qExport = D(l, "qExport"_tag);
    }

    prod.rastro.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "rastro"_tag, "", n)); ++n) {
        TrastroCollectionItem& rastro = prod.rastro.Add();
        rastro.nLote = S(l, "nLote"_tag);
        rastro.qLote = D(l, "qLote"_tag);
        rastro.dFab = Dt(l, "dFab"_tag);
        rastro.dVal = Dt(l, "dVal"_tag);
        rastro.cAgreg = S(l, "cAgreg"_tag);
    }

    // A group that occurs once is filled only if present and is not cleared otherwise, unlike the
    // lists around it. Reusing an invoice object would keep earlier vehicle data.
    if (Presente(l.rExtraiView(3, "veicProd"_tag))) {
        TveicProd& v = prod.veicProd;
        v.tpOP = C(l, "tpOp"_tag, CodigoParaTipoOperacaoVeiculo);
        v.chassi = S(l, "chassi"_tag);
        v.cCor = S(l, "cCor"_tag);
        v.xCor = S(l, "xCor"_tag);
        v.pot = S(l, "pot"_tag);
        v.Cilin = S(l, "cilin"_tag);
        v.pesoL = S(l, "pesoL"_tag);
        v.pesoB = S(l, "pesoB"_tag);
        v.nSerie = S(l, "nSerie"_tag);
        v.tpComb = S(l, "tpComb"_tag);
        v.nMotor = S(l, "nMotor"_tag);
        v.CMT = S(l, "CMT"_tag);
        v.dist = S(l, "dist"_tag);
        v.anoMod = I(l, "anoMod"_tag);
        v.anoFab = I(l, "anoFab"_tag);
        v.tpPint = S(l, "tpPint"_tag);
        v.tpVeic = I(l, "tpVeic"_tag);
        v.espVeic = I(l, "espVeic"_tag);
        v.VIN = S(l, "VIN"_tag);
        v.condVeic = C(l, "condVeic"_tag, CodigoParaCondicaoVeiculo);
        v.cMod = S(l, "cMod"_tag);
        v.cCorDENATRAN = S(l, "cCorDENATRAN"_tag);
        v.lota = I(l, "lota"_tag);
        v.tpRest = I(l, "tpRest"_tag);
    }

    prod.med.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "med"_tag, "", n)); ++n) {
        TmedCollectionItem& med = prod.med.Add();
        med.cProdANVISA = S(l, "cProdANVISA"_tag);
        med.nLote = S(l, "nLote"_tag);
        med.qLote = D(l, "qLote"_tag);
        med.dFab = Dt(l, "dFab"_tag);
        med.dVal = Dt(l, "dVal"_tag);
        med.vPMC = D(l, "vPMC"_tag);
    }

    prod.arma.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "arma"_tag, "", n)); ++n) {
        TarmaCollectionItem& arma = prod.arma.Add();
        arma.tpArma = C(l, "tpArma"_tag, CodigoParaTipoArma);
        arma.nSerie = S(l, "nSerie"_tag);
        arma.nCano = S(l, "nCano"_tag);
        arma.descr = S(l, "descr"_tag);
    }

    if (Presente(l.rExtraiView(3, "comb"_tag))) {
        TComb& comb = prod.comb;
        comb.cProdANP = I(l, "cProdANP"_tag);
        comb.pMixGN = D(l, "pMixGN"_tag);
        comb.descANP = S(l, "descANP"_tag);
        comb.pGLP = D(l, "pGLP"_tag);
        comb.pGNn = D(l, "pGNn"_tag);
        comb.pGNi = D(l, "pGNi"_tag);
        comb.vPart = D(l, "vPart"_tag);
        comb.CODIF = E(l, "CODIF"_tag);
        comb.qTemp = D(l, "qTemp"_tag);
        comb.UFcons = S(l, "UFCons"_tag);
        // One tag feeds both state fields. If the ICMSCons group is present, the block further
        // down reads the state again from that narrower group and overwrites this copy.
        comb.ICMSCons.UFcons = S(l, "UFCons"_tag);
        // The fuel subgroups are siblings at level 4 inside comb. They follow the plain fuel
        // fields because each selection replaces the current group.
        if (Presente(l.rExtraiView(4, "CIDE"_tag))) {
            comb.CIDE.qBCProd = D(l, "qBCProd"_tag);
            comb.CIDE.vAliqProd = D(l, "vAliqProd"_tag);
            comb.CIDE.vCIDE = D(l, "vCIDE"_tag);
        }
        if (Presente(l.rExtraiView(4, "encerrante"_tag))) {
            comb.encerrante.nBico = I(l, "nBico"_tag);
            comb.encerrante.nBomba = I(l, "nBomba"_tag);
            comb.encerrante.nTanque = I(l, "nTanque"_tag);
            comb.encerrante.vEncIni = D(l, "vEncIni"_tag);
            comb.encerrante.vEncFin = D(l, "vEncFin"_tag);
        }
        if (Presente(l.rExtraiView(4, "ICMSComb"_tag))) {
            comb.ICMS.vBCICMS = D(l, "vBCICMS"_tag);
            comb.ICMS.vICMS = D(l, "vICMS"_tag);
            comb.ICMS.vBCICMSST = D(l, "vBCICMSST"_tag);
            comb.ICMS.vICMSST = D(l, "vICMSST"_tag);
        }
        if (Presente(l.rExtraiView(4, "ICMSInter"_tag))) {
            comb.ICMSInter.vBCICMSSTDest = D(l, "vBCICMSSTDest"_tag);
            comb.ICMSInter.vICMSSTDest = D(l, "vICMSSTDest"_tag);
        }
        if (Presente(l.rExtraiView(4, "ICMSCons"_tag))) {
            comb.ICMSCons.vBCICMSSTCons = D(l, "vBCICMSSTCons"_tag);
            comb.ICMSCons.vICMSSTCons = D(l, "vICMSSTCons"_tag);
            comb.ICMSCons.UFcons = S(l, "UFCons"_tag);
        }
    }
}

void TNFeR::LerImpostos(TLeitor& l, TImposto& imposto) {
    l.rExtraiView(2, "imposto"_tag);
    // The total tax estimate belongs to imposto itself, so it is read before the first individual
    // tax is selected.
    imposto.vTotTrib = D(l, "vTotTrib"_tag);

    // The fields are looked up by name in the whole ICMS group, whichever variant element it
    // contains. One list therefore covers every tax situation, and a tag that the variant lacks
    // simply yields the reader's value for a missing tag.
    if (Presente(l.rExtraiView(3, "ICMS"_tag))) {
        TICMS& icms = imposto.ICMS;
        icms.orig = C(l, "orig"_tag, CodigoParaOrigemMercadoria);
        icms.CST = C(l, "CST"_tag, CodigoParaCSTICMS);
        icms.CSOSN = IC(l, "CSOSN"_tag, CodigoParaCSOSN);
        icms.modBC = C(l, "modBC"_tag, CodigoParaDeterminacaoBaseIcms);
        icms.pRedBC = D(l, "pRedBC"_tag);
        icms.vBC = D(l, "vBC"_tag);
        icms.pICMS = D(l, "pICMS"_tag);
        icms.vICMSOp = D(l, "vICMSOp"_tag);
        icms.pDif = D(l, "pDif"_tag);
        icms.vICMSDif = D(l, "vICMSDif"_tag);
        icms.vICMS = D(l, "vICMS"_tag);
        icms.vBCFCP = D(l, "vBCFCP"_tag);
        icms.pFCP = D(l, "pFCP"_tag);
        icms.vFCP = D(l, "vFCP"_tag);
        icms.modBCST = C(l, "modBCST"_tag, CodigoParaDeterminacaoBaseIcmsST);
        icms.pMVAST = D(l, "pMVAST"_tag);
        icms.pRedBCST = D(l, "pRedBCST"_tag);
        icms.vBCST = D(l, "vBCST"_tag);
        icms.pICMSST = D(l, "pICMSST"_tag);
        icms.vICMSST = D(l, "vICMSST"_tag);
        icms.vBCFCPST = D(l, "vBCFCPST"_tag);
        icms.pFCPST = D(l, "pFCPST"_tag);
        icms.vFCPST = D(l, "vFCPST"_tag);
        icms.UFST = S(l, "UFST"_tag);
        icms.pBCOp = D(l, "pBCOp"_tag);
        icms.vBCSTRet = D(l, "vBCSTRet"_tag);
        icms.vICMSSTRet = D(l, "vICMSSTRet"_tag);
        icms.vICMSDeson = D(l, "vICMSDeson"_tag);
        icms.vBCFCPSTRet = D(l, "vBCFCPSTRet"_tag);
        icms.pFCPSTRet = D(l, "pFCPSTRet"_tag);
        icms.vFCPSTRet = D(l, "vFCPSTRet"_tag);
        icms.pST = D(l, "pST"_tag);
        icms.motDesICMS = C(l, "motDesICMS"_tag, CodigoParaMotivoDesoneracaoICMS);
        icms.pCredSN = D(l, "pCredSN"_tag);
        icms.vCredICMSSN = D(l, "vCredICMSSN"_tag);
        icms.vBCSTDest = D(l, "vBCSTDest"_tag);
        icms.vICMSSTDest = D(l, "vICMSSTDest"_tag);
        icms.pRedBCEfet = D(l, "pRedBCEfet"_tag);
        icms.vBCEfet = D(l, "vBCEfet"_tag);
        icms.pICMSEfet = D(l, "pICMSEfet"_tag);
        icms.vICMSEfet = D(l, "vICMSEfet"_tag);
        // The situation code alone does not tell a shared tax from an ordinary one, so the name of
        // the inner element decides. Code 10 inside ICMSPart turns cst10 into cstPart10, and code
        // 41 inside ICMSST turns cst41 into cstRep41. This has to follow the field list, since the
        // test narrows the current group.
        if (Presente(l.rExtraiView(4, "ICMSPart"_tag))) {
            if (icms.CST == cst10)
                icms.CST = cstPart10;
            else if (icms.CST == cst90)
                icms.CST = cstPart90;
        } else if (Presente(l.rExtraiView(4, "ICMSST"_tag))) {
            if (icms.CST == cst41)
                icms.CST = cstRep41;
            else if (icms.CST == cst60)
                icms.CST = cstRep60;
        }
    }

    if (Presente(l.rExtraiView(3, "ICMSUFDest"_tag))) {
        TICMSUFDest& uf = imposto.ICMSUFDest;
        uf.vBCUFDest = D(l, "vBCUFDest"_tag);
        uf.vBCFCPUFDest = D(l, "vBCFCPUFDest"_tag);
        uf.pFCPUFDest = D(l, "pFCPUFDest"_tag);
        uf.pICMSUFDest = D(l, "pICMSUFDest"_tag);
        uf.pICMSInter = D(l, "pICMSInter"_tag);
        uf.pICMSInterPart = D(l, "pICMSInterPart"_tag);
        uf.vFCPUFDest = D(l, "vFCPUFDest"_tag);
        uf.vICMSUFDest = D(l, "vICMSUFDest"_tag);
        uf.vICMSUFRemet = D(l, "vICMSUFRemet"_tag);
    }

    if (Presente(l.rExtraiView(3, "IPI"_tag))) {
        TIPI& ipi = imposto.IPI;
        ipi.clEnq = S(l, "clEnq"_tag);
        ipi.CNPJProd = S(l, "CNPJProd"_tag);
        ipi.cSelo = S(l, "cSelo"_tag);
        ipi.qSelo = I(l, "qSelo"_tag);
        ipi.cEnq = S(l, "cEnq"_tag);
        // Sets a starting value by the direction of the invoice, which LerIdentificacao has
        // already read: ipi03 for an entry and ipi53 for an exit. The two subgroup tests below
        // replace it with the code from the document when either subgroup is present.
        if (FNFe.Ide.tpNF == tnEntrada)
            ipi.CST = ipi03;
        else if (FNFe.Ide.tpNF == tnSaida)
            ipi.CST = ipi53;
        // The subgroup is selected at level 3, the same level as IPI, so it takes the place of IPI
        // as the current group. The general IPI fields must be read before this.
        if (Presente(l.rExtraiView(3, "IPITrib"_tag))) {
            ipi.CST = C(l, "CST"_tag, CodigoParaCSTIPI);
            ipi.vBC = D(l, "vBC"_tag);
            ipi.qUnid = D(l, "qUnid"_tag);
            ipi.vUnid = D(l, "vUnid"_tag);
            ipi.pIPI = D(l, "pIPI"_tag);
            ipi.vIPI = D(l, "vIPI"_tag);
        }
        if (Presente(l.rExtraiView(3, "IPINT"_tag)))
            ipi.CST = C(l, "CST"_tag, CodigoParaCSTIPI);
    }

    if (Presente(l.rExtraiView(3, "II"_tag))) {
        TII& ii = imposto.II;
        ii.vBc = D(l, "vBC"_tag);
        ii.vDespAdu = D(l, "vDespAdu"_tag);
        ii.vII = D(l, "vII"_tag);
        ii.vIOF = D(l, "vIOF"_tag);
    }

    // CST and vBC are tag names that several taxes share. Selecting the tax group first is what
    // keeps the PIS fields from picking up the values of another tax.
    if (Presente(l.rExtraiView(3, "PIS"_tag))) {
        TPIS& pis = imposto.PIS;
        pis.CST = C(l, "CST"_tag, CodigoParaCSTPIS);
        pis.vBC = D(l, "vBC"_tag);
        pis.pPIS = D(l, "pPIS"_tag);
        pis.vPIS = D(l, "vPIS"_tag);
        pis.qBCProd = D(l, "qBCProd"_tag);
        pis.vAliqProd = D(l, "vAliqProd"_tag);
    }

    if (Presente(l.rExtraiView(3, "PISST"_tag))) {
        TPISST& pisst = imposto.PISST;
        pisst.vBc = D(l, "vBC"_tag);
        pisst.pPis = D(l, "pPIS"_tag);
        pisst.qBCProd = D(l, "qBCProd"_tag);
        pisst.vAliqProd = D(l, "vAliqProd"_tag);
        pisst.vPIS = D(l, "vPIS"_tag);
    }

    if (Presente(l.rExtraiView(3, "COFINS"_tag))) {
        TCOFINS& cofins = imposto.COFINS;
        cofins.CST = C(l, "CST"_tag, CodigoParaCSTCOFINS);
        cofins.vBC = D(l, "vBC"_tag);
        cofins.pCOFINS = D(l, "pCOFINS"_tag);
        cofins.qBCProd = D(l, "qBCProd"_tag);
        cofins.vAliqProd = D(l, "vAliqProd"_tag);
        cofins.vCOFINS = D(l, "vCOFINS"_tag);
    }

    if (Presente(l.rExtraiView(3, "COFINSST"_tag))) {
        TCOFINSST& cofinsst = imposto.COFINSST;
        cofinsst.vBC = D(l, "vBC"_tag);
        cofinsst.pCOFINS = D(l, "pCOFINS"_tag);
        cofinsst.qBCProd = D(l, "qBCProd"_tag);
        cofinsst.vAliqProd = D(l, "vAliqProd"_tag);
        cofinsst.vCOFINS = D(l, "vCOFINS"_tag);
    }

    // Several names here, such as cMunFG and vOutro, also occur elsewhere in the invoice. They are
    // read as service tax values only because ISSQN is the current group.
    if (Presente(l.rExtraiView(3, "ISSQN"_tag))) {
        TISSQN& issqn = imposto.ISSQN;
        issqn.vBC = D(l, "vBC"_tag);
        issqn.vAliq = D(l, "vAliq"_tag);
        issqn.vISSQN = D(l, "vISSQN"_tag);
        issqn.cMunFG = I(l, "cMunFG"_tag);
        issqn.cListServ = S(l, "cListServ"_tag);
        issqn.cSitTrib = C(l, "cSitTrib"_tag, CodigoParaISSQNcSitTrib);
        issqn.vDeducao = D(l, "vDeducao"_tag);
        issqn.vOutro = D(l, "vOutro"_tag);
        issqn.vDescIncond = D(l, "vDescIncond"_tag);
        issqn.vDescCond = D(l, "vDescCond"_tag);
        issqn.vISSRet = D(l, "vISSRet"_tag);
        issqn.indISS = C(l, "indISS"_tag, CodigoParaIndicadorISS);
        issqn.cServico = S(l, "cServico"_tag);
        issqn.cMun = I(l, "cMun"_tag);
        issqn.cPais = I(l, "cPais"_tag);
        issqn.nProcesso = S(l, "nProcesso"_tag);
        issqn.indIncentivo = C(l, "indIncentivo"_tag, CodigoParaIndicadorIncentivo);
    }
}

// Groups after the items ---------------------------------------------------------------------

void TNFeR::LerTotais() {
    TLeitor& l = *FLeitor;
    // Without the totals group nothing is assigned, so earlier totals in the object remain.
    if (!Presente(l.rExtraiView(1, "total"_tag)))
        return;
    TTotal& total = FNFe.Total;
    if (Presente(l.rExtraiView(2, "ICMSTot"_tag))) {
        TICMSTot& t = total.ICMSTot;
        t.vBC = D(l, "vBC"_tag);
        t.vICMS = D(l, "vICMS"_tag);
        t.vICMSDeson = D(l, "vICMSDeson"_tag);
        t.vFCPUFDest = D(l, "vFCPUFDest"_tag);
        t.vICMSUFDest = D(l, "vICMSUFDest"_tag);
        t.vICMSUFRemet = D(l, "vICMSUFRemet"_tag);
        t.vFCP = D(l, "vFCP"_tag);
        t.vBCST = D(l, "vBCST"_tag);
        t.vST = D(l, "vST"_tag);
        t.vFCPST = D(l, "vFCPST"_tag);
        t.vFCPSTRet = D(l, "vFCPSTRet"_tag);
        t.vProd = D(l, "vProd"_tag);
        t.vFrete = D(l, "vFrete"_tag);
        t.vSeg = D(l, "vSeg"_tag);
        t.vDesc = D(l, "vDesc"_tag);
        t.vII = D(l, "vII"_tag);
        t.vIPI = D(l, "vIPI"_tag);
        t.vIPIDevol = D(l, "vIPIDevol"_tag);
        t.vPIS = D(l, "vPIS"_tag);
        t.vCOFINS = D(l, "vCOFINS"_tag);
        t.vOutro = D(l, "vOutro"_tag);
        t.vNF = D(l, "vNF"_tag);
        t.vTotTrib = D(l, "vTotTrib"_tag);
    }
    // The base, PIS and COFINS totals have the same tag names here as in ICMSTot above. The
    // selected group alone decides whether they refer to goods or to services.
    if (Presente(l.rExtraiView(2, "ISSQNtot"_tag))) {
        TISSQNtot& t = total.ISSQNtot;
        t.vServ = D(l, "vServ"_tag);
        t.vBC = D(l, "vBC"_tag);
        t.vISS = D(l, "vISS"_tag);
        t.vPIS = D(l, "vPIS"_tag);
        t.vCOFINS = D(l, "vCOFINS"_tag);
        if (FVersao >= 3.0) {
            t.dCompet = Dt(l, "dCompet"_tag);
            t.vDeducao = D(l, "vDeducao"_tag);
            t.vOutro = D(l, "vOutro"_tag);
            t.vDescIncond = D(l, "vDescIncond"_tag);
            t.vDescCond = D(l, "vDescCond"_tag);
            t.vISSRet = D(l, "vISSRet"_tag);
            t.cRegTrib = C(l, "cRegTrib"_tag, CodigoParaRegTribISSQN);
        }
    }
    if (Presente(l.rExtraiView(2, "retTrib"_tag))) {
        TretTrib& t = total.retTrib;
        t.vRetPIS = D(l, "vRetPIS"_tag);
        t.vRetCOFINS = D(l, "vRetCOFINS"_tag);
        t.vRetCSLL = D(l, "vRetCSLL"_tag);
        t.vBCIRRF = D(l, "vBCIRRF"_tag);
        t.vIRRF = D(l, "vIRRF"_tag);
        t.vBCRetPrev = D(l, "vBCRetPrev"_tag);
        t.vRetPrev = D(l, "vRetPrev"_tag);
    }
}

void TNFeR::LerTransporte() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "transp"_tag)))
        return;
    TTransp& transp = FNFe.Transp;
    // The freight mode, wagon and barge are direct children of the transport group and are read
    // before the carrier or any other subgroup is selected.
    transp.modFrete = C(l, "modFrete"_tag, CodigoParaModalidadeFrete);
    transp.vagao = S(l, "vagao"_tag);
    transp.balsa = S(l, "balsa"_tag);
    if (Presente(l.rExtraiView(2, "transporta"_tag))) {
        TTransporta& t = transp.Transporta;
        t.CNPJCPF = l.rCampoCNPJCPF();
        t.xNome = S(l, "xNome"_tag);
        t.IE = S(l, "IE"_tag);
        t.xEnder = S(l, "xEnder"_tag);
        t.xMun = S(l, "xMun"_tag);
        t.UF = S(l, "UF"_tag);
    }
    if (Presente(l.rExtraiView(2, "retTransp"_tag))) {
        TretTransp& t = transp.retTransp;
        t.vServ = D(l, "vServ"_tag);
        t.vBCRet = D(l, "vBCRet"_tag);
        t.pICMSRet = D(l, "pICMSRet"_tag);
        t.vICMSRet = D(l, "vICMSRet"_tag);
        t.CFOP = E(l, "CFOP"_tag);
        // The city code is read as text and parsed by StrToInt, not through the reader's integer
        // call, so the tag is expected to hold a number whenever retTransp is present.
        t.cMunFG = StrToInt(S(l, "cMunFG"_tag));
    }
    if (Presente(l.rExtraiView(2, "veicTransp"_tag))) {
        transp.veicTransp.placa = S(l, "placa"_tag);
        transp.veicTransp.UF = S(l, "UF"_tag);
        transp.veicTransp.RNTC = S(l, "RNTC"_tag);
    }
    transp.Reboque.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "reboque"_tag, "", n)); ++n) {
        TreboqueCollectionItem& reboque = transp.Reboque.Add();
        reboque.placa = S(l, "placa"_tag);
        reboque.UF = S(l, "UF"_tag);
        reboque.RNTC = S(l, "RNTC"_tag);
    }
    transp.Vol.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "vol"_tag, "", n)); ++n) {
        TVolCollectionItem& vol = transp.Vol.Add();
        vol.qVol = I(l, "qVol"_tag);
        vol.esp = S(l, "esp"_tag);
        vol.marca = S(l, "marca"_tag);
        vol.nVol = S(l, "nVol"_tag);
        vol.pesoL = D(l, "pesoL"_tag);
        vol.pesoB = D(l, "pesoB"_tag);
        vol.Lacres.Clear();
        // Seals belong to one volume, so they are searched at level 3 inside the volume selected
        // by the outer loop and numbered from 1 again for each volume.
        for (int k = 1; Presente(l.rExtraiView(3, "lacres"_tag, "", k)); ++k)
            vol.Lacres.Add().nLacre = S(l, "nLacre"_tag);
    }
}

void TNFeR::LerCobranca() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "cobr"_tag)))
        return;
    TCobr& cobr = FNFe.Cobr;
    // The invoice bill and the instalments are selected at level 1 rather than below cobr. The
    // test on cobr above only decides whether to look for them at all.
    if (Presente(l.rExtraiView(1, "fat"_tag))) {
        cobr.Fat.nFat = S(l, "nFat"_tag);
        cobr.Fat.vOrig = D(l, "vOrig"_tag);
        cobr.Fat.vDesc = D(l, "vDesc"_tag);
        cobr.Fat.vLiq = D(l, "vLiq"_tag);
    }
    cobr.Dup.Clear();
    for (int n = 1; Presente(l.rExtraiView(1, "dup"_tag, "", n)); ++n) {
        TDupCollectionItem& dup = cobr.Dup.Add();
        dup.nDup = S(l, "nDup"_tag);
        dup.dVenc = Dt(l, "dVenc"_tag);
        dup.vDup = D(l, "vDup"_tag);
    }
}

void TNFeR::LerPagamentos() {
    TLeitor& l = *FLeitor;
    // Payments are read from layout 3.0 on. For older documents the method leaves before the
    // clearing, so an existing list is kept.
    if (FVersao < 3.0)
        return;
    FNFe.pag.Clear();
    // Pointing at the tag lets one loop serve both layouts. In layout 3 each payment is its own
    // pag group, while from 4.0 on a pag group holds the change and repeated detPag groups. Two
    // pag groups in a 3.10 document and two detPag groups in a 4.00 document both give two
    // entries.
    const TNomeTag* grupo = &"pag"_tag;
    if (FVersao >= 4.0) {
        if (Presente(l.rExtraiView(1, "pag"_tag)))
            FNFe.pag.vTroco = D(l, "vTroco"_tag);
        grupo = &"detPag"_tag;
    }
    for (int n = 1; Presente(l.rExtraiView(1, *grupo, "", n)); ++n) {
        TpagCollectionItem& pag = FNFe.pag.Add();
        pag.indPag = C(l, "indPag"_tag, CodigoParaIndicadorPagamento);
        pag.tPag = C(l, "tPag"_tag, CodigoParaFormaPagamento);
        pag.vPag = D(l, "vPag"_tag);
        // Card data is optional for each payment. The general payment fields are read first,
        // because selecting card at level 2 makes it the current group.
        if (Presente(l.rExtraiView(2, "card"_tag))) {
            pag.tpIntegra = C(l, "tpIntegra"_tag, CodigoParaTipoIntegracao);
            pag.CNPJ = S(l, "CNPJ"_tag);
            pag.tBand = C(l, "tBand"_tag, CodigoParaBandeiraCartao);
            pag.cAut = S(l, "cAut"_tag);
        }
    }
}

void TNFeR::LerInformacoesAdicionais() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "infAdic"_tag)))
        return;
    TInfAdic& inf = FNFe.InfAdic;
    // The two free texts are read while infAdic is still current; the loops below replace it with
    // one note or process at a time.
    inf.infAdFisco = S(l, "infAdFisco"_tag);
    inf.infCpl = S(l, "infCpl"_tag);
    inf.obsCont.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "obsCont"_tag, "", n)); ++n) {
        TobsContCollectionItem& obs = inf.obsCont.Add();
        // The field name is an attribute of the note's opening tag, which the extracted text still
        // contains, while the content is a child element.
        obs.xCampo = l.rAtributo("xCampo");
        obs.xTexto = S(l, "xTexto"_tag);
    }
    inf.obsFisco.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "obsFisco"_tag, "", n)); ++n) {
        TobsFiscoCollectionItem& obs = inf.obsFisco.Add();
        obs.xCampo = l.rAtributo("xCampo");
        obs.xTexto = S(l, "xTexto"_tag);
    }
    inf.procRef.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "procRef"_tag, "", n)); ++n) {
        TprocRefCollectionItem& proc = inf.procRef.Add();
        proc.nProc = S(l, "nProc"_tag);
        proc.indProc = C(l, "indProc"_tag, CodigoParaIndicadorProcesso);
    }
}

void TNFeR::LerExportacaoCompraCana() {
    TLeitor& l = *FLeitor;
    // The three groups in this method are independent, and each is skipped on its own when absent.
    if (Presente(l.rExtraiView(1, "exporta"_tag))) {
        TExporta& e = FNFe.exporta;
        e.UFembarq = S(l, "UFEmbarq"_tag);
        e.xLocEmbarq = S(l, "xLocEmbarq"_tag);
        e.UFSaidaPais = S(l, "UFSaidaPais"_tag);
        e.xLocExporta = S(l, "xLocExporta"_tag);
        e.xLocDespacho = S(l, "xLocDespacho"_tag);
    }
    if (Presente(l.rExtraiView(1, "compra"_tag))) {
        FNFe.compra.xNEmp = S(l, "xNEmp"_tag);
        FNFe.compra.xPed = S(l, "xPed"_tag);
        FNFe.compra.xCont = S(l, "xCont"_tag);
    }
    if (Presente(l.rExtraiView(1, "cana"_tag))) {
        TCana& cana = FNFe.cana;
        cana.safra = S(l, "safra"_tag);
        cana.ref = S(l, "ref"_tag);
        // The cane quantities are held as doubles, whereas the money values below are Currency.
        cana.qTotMes = Dbl(l, "qTotMes"_tag);
        cana.qTotAnt = Dbl(l, "qTotAnt"_tag);
        cana.qTotGer = Dbl(l, "qTotGer"_tag);
        cana.vFor = D(l, "vFor"_tag);
        cana.vTotDed = D(l, "vTotDed"_tag);
        cana.vLiqFor = D(l, "vLiqFor"_tag);
        cana.fordia.Clear();
        for (int n = 1; Presente(l.rExtraiView(2, "forDia"_tag, "", n)); ++n) {
            TForDiaCollectionItem& dia = cana.fordia.Add();
            // The day is an attribute of forDia, not a child tag, and it is parsed by StrToInt, so
            // each of these groups is expected to carry a numeric day.
            dia.dia = StrToInt(l.rAtributo("dia"));
            dia.qtde = D(l, "qtde"_tag);
        }
        cana.deduc.Clear();
        for (int n = 1; Presente(l.rExtraiView(2, "deduc"_tag, "", n)); ++n) {
            TDeducCollectionItem& deduc = cana.deduc.Add();
            deduc.xDed = S(l, "xDed"_tag);
            deduc.vDed = D(l, "vDed"_tag);
        }
    }
}

void TNFeR::LerAssinatura() {
    TLeitor& l = *FLeitor;
    // The signature fields are looked up in the whole document, so the group left over from the
    // previous method has to be dropped first.
    l.SetGrupoArquivo();
    TSignature& s = FNFe.signature;
    // The element name is part of the search text, so the attribute found is the one belonging to
    // Reference and not a URI elsewhere.
    s.URI = l.rAtributo("Reference URI=");
    s.DigestValue = S(l, "DigestValue"_tag);
    s.SignatureValue = S(l, "SignatureValue"_tag);
    s.X509Certificate = S(l, "X509Certificate"_tag);
}

void TNFeR::LerSuplementar() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "infNFeSupl"_tag)))
        return;
    std::string qrCode = S(l, "qrCode"_tag);
    // The address may be wrapped in a CDATA section. The opening and closing marks are removed
    // separately, so a wrapped "abc" becomes "abc" and a text without the wrapper passes through
    // unchanged.
    RemoverPrimeira(qrCode, "<![CDATA[");
    RemoverPrimeira(qrCode, "]]>");
    FNFe.infNFeSupl.qrCode = qrCode;
    FNFe.infNFeSupl.urlChave = S(l, "urlChave"_tag);
}

void TNFeR::LerProtocolo() {
    TLeitor& l = *FLeitor;
    // An invoice without an authorisation protocol ends here, with procNFe left as it was.
    if (!Presente(l.rExtraiView(1, "protNFe"_tag)))
        return;
    TProcNFe& p = FNFe.procNFe;
    // This environment code comes from the protocol and is stored apart from the one in Ide. Both
    // pass through the same converter, so they share cache entries.
    p.tpAmb = C(l, "tpAmb"_tag, CodigoParaTipoAmbiente);
    p.verAplic = S(l, "verAplic"_tag);
    p.chNFe = S(l, "chNFe"_tag);
    p.dhRecbto = DH(l, "dhRecbto"_tag);
    p.nProt = S(l, "nProt"_tag);
    p.digVal = S(l, "digVal"_tag);
    p.cStat = I(l, "cStat"_tag);
    p.xMotivo = S(l, "xMotivo"_tag);
}
