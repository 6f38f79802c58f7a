/*
 * Loads a signed NF-e, obtains its protocol and joins the two into an nfeProc document. GerarXML
 * drives the work: it loads the document first, because the receipt and field steps use the key
 * found there, then takes the protocol from a receipt result, a situation result or the object's
 * own fields. The steps leave their text in XML_NFe and XML_prot and report problems in the
 * generator's alert list. The final text is written only when that list is empty and both texts
 * are filled.
 */
#include "nfProcNFe.h"

#include "nfAuxiliar.h"
#include "nfLeitor.h"

#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The text after the first `inicio` up to the next `fim`; empty when either is missing.
std::string TextoEntre(const std::string& texto, const std::string& inicio,
                       const std::string& fim) {
    const size_t a = texto.find(inicio);
    if (a == std::string::npos)
        return "";
    // The search starts after inicio, so a fim that also occurs inside inicio is not matched: the
    // quote in Id="NFe would otherwise end the key before it began.
    const size_t b = texto.find(fim, a + inicio.size());
    if (b == std::string::npos)
        return "";
    // For "<a>12</a>" between "<a>" and "</a>", a is 0 and b is 5, so the length is 5 - 0 - 3 = 2
    // and the result is "12".
    return texto.substr(a + inicio.size(), b - a - inicio.size());
}

std::string Elemento(const std::string& tag, const std::string& valor) {
    return "<" + tag + ">" + valor + "</" + tag + ">";
}

// The element as written in the source: its opening tag, its content and its closing tag.
std::string ElementoDe(const std::string& fonte, const std::string& tag) {
    // An element missing from the source comes out empty, not left out. An opening tag with
    // attributes does not match, and of repeated elements the first one counts.
    return Elemento(tag, TextoEntre(fonte, "<" + tag + ">", "</" + tag + ">"));
}

// Binary mode keeps the bytes as stored, which matters for signed XML. A file that cannot be
// opened throws instead of raising an alert.
std::string LerArquivo(const std::string& caminho) {
    std::ifstream arquivo(caminho, std::ios::binary);
    if (!arquivo)
        throw EInOutError("Não foi possível ler o arquivo " + caminho);
    std::ostringstream conteudo;
    conteudo << arquivo.rdbuf();
    return conteudo.str();
}

// The error_code form reports a failed lookup as false instead of throwing. Directories also count
// as not existing.
bool Existe(const std::string& caminho) {
    std::error_code erro;
    return !caminho.empty() && std::filesystem::is_regular_file(caminho, erro);
}

} // namespace

TProcNFe::TProcNFe() : FGerador(std::make_unique<TGerador>()) {}

// Delegates to the default constructor so that the copy has a generator of its own; Assign does
// not touch it.
TProcNFe::TProcNFe(const TProcNFe& source) : TProcNFe() {
    Assign(source);
}

TProcNFe& TProcNFe::operator=(const TProcNFe& source) {
    Assign(source);
    return *this;
}

void TProcNFe::Assign(const TProcNFe& source) {
    if (this == &source)
        return;
    PathNFe = source.PathNFe;
    PathRetConsReciNFe = source.PathRetConsReciNFe;
    PathRetConsSitNFe = source.PathRetConsSitNFe;
    tpAmb = source.tpAmb;
    verAplic = source.verAplic;
    chNFe = source.chNFe;
    dhRecbto = source.dhRecbto;
    nProt = source.nProt;
    digVal = source.digVal;
    cStat = source.cStat;
    xMotivo = source.xMotivo;
    Versao = source.Versao;
    XML_NFe = source.XML_NFe;
    XML_prot = source.XML_prot;
}

// False only when the file is absent. A document without a key raises an alert but still gives
// true, and chNFe is then overwritten with empty text.
bool TProcNFe::CarregarNFe() {
    if (!Existe(PathNFe)) {
        FGerador->wAlerta("XR04", "NFE", "NFE", "Arquivo não encontrado");
        return false;
    }
    XML_NFe = LerArquivo(PathNFe);
    chNFe = TextoEntre(XML_NFe, "Id=\"NFe", "\"");
    if (Trim(chNFe).empty())
        FGerador->wAlerta("XR01", "ID/NFE", "Numero da chave da NFe", "Nenhum valor informado");
    return true;
}

void TProcNFe::ProtocoloDoRecibo() {
    if (!Existe(PathRetConsReciNFe)) {
        FGerador->wAlerta("XR06", "PROTOCOLO", "PROTOCOLO", "Arquivo não encontrado");
        return;
    }
    TLeitor leitor;
    leitor.CarregarArquivo(PathRetConsReciNFe);
    // Groups are counted from 1 and the first empty extraction ends the search. A receipt can
    // answer for several documents, so the key selects the number to take.
    for (int item = 1;; ++item) {
        const std::string grupo = leitor.rExtrai(1, "protNFe", "", item);
        if (grupo.empty())
            break;
        if (leitor.rCampoStr("chNFe") == chNFe)
            nProt = leitor.rCampoStr("nProt");
        if (Trim(nProt).empty()) {
            FGerador->wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo",
                              "Nenhum valor informado");
            continue;
        }
        XML_prot = grupo;
        // Groups passed over earlier may have left alerts, and GerarXML writes nothing while the
        // list holds one.
        FGerador->ListaDeAlertas.clear();
        break;
    }
}

void TProcNFe::ProtocoloDaSituacao() {
    if (!Existe(PathRetConsSitNFe)) {
        FGerador->wAlerta("XR06", "SITUAÇÃO", "SITUAÇÃO", "Arquivo não encontrado");
        return;
    }
    const std::string f = LerArquivo(PathRetConsSitNFe);
    const std::string status = Trim(TextoEntre(f, "<cStat>", "</cStat>"));
    // With one of these cancellation statuses the number and the receipt date come from infCanc,
    // otherwise from infProt.
    const bool cancelada = status == "101" || status == "151" || status == "155";
    // The opening tags are searched without their closing bracket so that attributes such as Id do
    // not prevent a match.
    const std::string secao = cancelada ? TextoEntre(f, "<infCanc", "</infCanc>")
                                        : TextoEntre(f, "<infProt", "</infProt>");
    const std::string numero = TextoEntre(secao, "<nProt>", "</nProt>");
    XML_prot = "<protNFe versao=\"" + Versao + "\">" + "<infProt Id=\"ID" + numero + "\">" +
               ElementoDe(f, "tpAmb") + ElementoDe(f, "verAplic") + ElementoDe(f, "chNFe") +
               ElementoDe(secao, "dhRecbto") + ElementoDe(secao, "nProt") +
               ElementoDe(f, "digVal") + ElementoDe(f, "cStat") + ElementoDe(f, "xMotivo") +
               "</infProt></protNFe>";
}

void TProcNFe::ProtocoloDosCampos() {
    // The first two characters of verAplic name the state whose time zone applies. "SV" is no
    // state, so the state then comes from the code in the key's first two digits: 35 gives SP.
    std::string uf = verAplic.substr(0, std::min<size_t>(2, verAplic.size()));
    if (uf == "SV")
        uf = CodigoParaUF(StrToIntDef(chNFe.substr(0, std::min<size_t>(2, chNFe.size())), 0));
    std::string recebimento = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", dhRecbto);
    // The comparison is by text: "2.00" sorts before "3.10" and gets no UTC offset, while "3.10"
    // and "4.00" do.
    if (Versao.compare("3.10") >= 0)
        recebimento += FusoHorarioPorUF(uf, dhRecbto);
    // The Id attribute needs the ID prefix: 135 becomes ID135, and a number that already contains
    // it is used unchanged.
    const std::string id = nProt.find("ID") != std::string::npos ? nProt : "ID" + nProt;
    XML_prot = "<protNFe versao=\"" + Versao + "\">" + "<infProt Id=\"" + id + "\">" +
               Elemento("tpAmb", TipoAmbienteParaCodigo(tpAmb)) + Elemento("verAplic", verAplic) +
               Elemento("chNFe", chNFe) + Elemento("dhRecbto", recebimento) +
               Elemento("nProt", nProt) + Elemento("digVal", digVal) +
               Elemento("cStat", std::to_string(cStat)) + Elemento("xMotivo", xMotivo) +
               "</infProt></protNFe>";
}

bool TProcNFe::GerarXML() {
    TGerador& g = *FGerador;
    g.ListaDeAlertas.clear();
    // Text already present in either field skips loading altogether. A second call therefore
    // reuses what the first one loaded, and changed paths take effect only after both fields are
    // cleared.
    if (XML_NFe.empty() && XML_prot.empty()) {
        CarregarNFe();
        const bool temRecibo = !PathRetConsReciNFe.empty();
        const bool temSituacao = !PathRetConsSitNFe.empty();
        if (!temRecibo && !temSituacao) {
            // Checked after CarregarNFe, which may just have filled chNFe from the document.
            if (chNFe.empty() || nProt.empty())
                g.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO", "Arquivo não encontrado");
            else
                ProtocoloDosCampos();
        } else if (temRecibo && !temSituacao) {
            ProtocoloDoRecibo();
        } else if (temSituacao && !temRecibo) {
            ProtocoloDaSituacao();
        }
    }
    if (g.ListaDeAlertas.empty() && !XML_NFe.empty() && !XML_prot.empty()) {
        g.ArquivoFormatoXML.clear();
        g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?");
        g.wGrupo("nfeProc versao=\"" + Versao + "\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
        // Cuts the NFe element out of its file, dropping an XML declaration that would be invalid
        // inside nfeProc. The content is copied unchanged because reformatting could invalidate
        // the signature.
        g.wTexto("<NFe xmlns" + TextoEntre(XML_NFe, "<NFe xmlns", "</NFe>") + "</NFe>");
        g.wTexto(XML_prot);
        g.wGrupo("/nfeProc");
    }
    return g.ListaDeAlertas.empty();
}
