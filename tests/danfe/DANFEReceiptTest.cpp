// The printed receipt read back as a customer reads it: crafted documents written as PDF,
// their words and positions taken with pdftotext -bbox and their QR code with zbarimg.

#include "../nfe/TempDir.h"
#include "DANFESamples.h"

#include "danfe/ModuleDFe.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so a millimetre is about 2.835 points and the 80 mm
// roll is about 226.8 points wide.
constexpr double kPtPorMm = 72.0 / 25.4;

// Returns the standard output of a shell command. Failure is not reported apart: a command that
// cannot run gives an empty text, which the checks on the result then catch.
std::string Rodar(const std::string& comando) {
    std::string saida;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(comando.c_str(), "r"), pclose);
    if (!pipe)
        return saida;
    std::array<char, 4096> buf{};
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0;)
        saida.append(buf.data(), n);
    return saida;
}

// Any output of command -v means that the shell found the program.
bool Instalado(const char* programa) {
    return !Rodar(std::string("command -v ") + programa + " 2>/dev/null").empty();
}

// A word of the page and its box, in millimetres from the top left corner.
struct TPalavra {
    std::string Texto;
    // Y grows downwards, so Y0 is the top of the word and Y1 its bottom.
    double X0, Y0, X1, Y1;
};

// pdftotext -bbox writes XHTML, where these characters come escaped; without this, a word holding
// an ampersand would not match the expected text.
std::string Decodificar(std::string s) {
    for (const auto& [de, para] : {std::pair<std::string, std::string>{"&amp;", "&"},
                                   {"&lt;", "<"},
                                   {"&gt;", ">"},
                                   {"&quot;", "\""}})
        for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + 1))
            s.replace(p, de.size(), para);
    return s;
}

// Gives the words in the order pdftotext lists them. The page of a word is not kept and positions
// start again on each page, so this suits a receipt of one page.
std::vector<TPalavra> Palavras(const std::string& pdf) {
    const std::string html = Rodar("pdftotext -bbox '" + pdf + "' -");
    // The groups are left, top, right, bottom and the text. The text may stop at the first "<"
    // because one inside a word is escaped.
    const std::regex word(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">"
        "([^<]*)</word>");
    std::vector<TPalavra> palavras;
    for (std::sregex_iterator it(html.begin(), html.end(), word), fim; it != fim; ++it)
        palavras.push_back({Decodificar((*it)[5].str()), std::stod((*it)[1]) / kPtPorMm,
                            std::stod((*it)[2]) / kPtPorMm, std::stod((*it)[3]) / kPtPorMm,
                            std::stod((*it)[4]) / kPtPorMm});
    return palavras;
}

// The page as lines of words (words whose tops lie within half a millimetre).
std::vector<std::string> Linhas(const std::vector<TPalavra>& palavras) {
    std::vector<TPalavra> ordem = palavras;
    // A stable sort keeps words of about the same height in the order pdftotext gave them, so the
    // lines read as they were listed.
    std::stable_sort(ordem.begin(), ordem.end(),
                     [](const TPalavra& a, const TPalavra& b) { return a.Y0 < b.Y0 - 0.5; });
    std::vector<std::string> linhas;
    // Lies above any real word, so the first one always opens a line.
    double topo = -100;
    for (const TPalavra& p : ordem) {
        // The height is compared with the first word of the line, not the previous word. With tops
        // at 10.0, 10.3 and 10.6 the first two share a line and the third opens a new one, since
        // 10.6 is more than 10.5.
        if (p.Y0 > topo + 0.5) {
            linhas.emplace_back();
            topo = p.Y0;
        }
        linhas.back() += (linhas.back().empty() ? "" : " ") + p.Texto;
    }
    return linhas;
}

// Counts every occurrence, also several in one line. A text that the receipt breaks over two lines
// is not found, so expected texts must fit on one.
int Contar(const std::vector<std::string>& linhas, const std::string& texto) {
    int n = 0;
    for (const std::string& linha : linhas)
        for (size_t p = linha.find(texto); p != std::string::npos; p = linha.find(texto, p + 1))
            ++n;
    return n;
}

// The text may be any part of a line: "12,00" would also be found in "112,00". The cases therefore
// give several neighbouring words.
bool TemLinha(const std::vector<std::string>& linhas, const std::string& texto) {
    return Contar(linhas, texto) > 0;
}

// Values are written as in the XML, with a decimal point and its number of decimals, and are put
// into the document unchanged.
struct TItem {
    const char* xProd;
    const char* uCom;
    const char* qCom;
    const char* vUnCom;
    const char* vProd;
};

// The cases fill this by position, so the order of the fields matters. Nothing is added up here:
// each case must give a vNF that agrees with its other amounts, or leave it out when there are no
// discounts or charges.
struct TTotais {
    const char* vProd;
    const char* vDesc = "0.00";
    const char* vFrete = "0.00";
    const char* vSeg = "0.00";
    const char* vOutro = "0.00";
    const char* vNF = nullptr; // vProd when not given
};

// What varies between the crafted documents.
struct TCaso {
    // Becomes the name of the test, so it must be unique and hold only letters, digits and
    // underscores.
    const char* nome = "";
    std::vector<TItem> itens;
    TTotais totais;
    const char* tpEmis = "1";
    bool comProtocolo = true;
    const char* infCpl = "OBRIGADO PELA PREFERÊNCIA";
    // Only empty or not empty counts: Documento removes the sample's phone when this is empty and
    // otherwise leaves it as it is, so another number here would change nothing.
    const char* foneEmitente = "4499764041"; // empty: none
    bool consumidor = false;                 // a CPF and a name
    // Lines (words joined by one blank, top to bottom) that the receipt must hold.
    std::vector<std::string> linhas;
    // Texts that must not appear at all.
    std::vector<std::string> ausentes;
};

// googletest finds this function by its signature and uses it in messages; without it a case would
// be shown as raw bytes.
void PrintTo(const TCaso& caso, std::ostream* os) {
    *os << caso.nome;
}

// Changes only the first element of that name, which must have no attributes and no children. When
// there is none the text comes back unchanged, without an error. A "$" in valor would be read as a
// reference to a match.
std::string Trocar(const std::string& xml, const std::string& tag, const std::string& valor) {
    return std::regex_replace(xml, std::regex("<" + tag + ">[^<]*</" + tag + ">"),
                              "<" + tag + ">" + valor + "</" + tag + ">",
                              std::regex_constants::format_first_only);
}

// The sample NFC-e with the case's items, totals, emission, consumer and texts.
std::string Documento(const TCaso& caso) {
    std::string xml = LerArquivo(Amostra("sped-da_nfce112_1.xml"));
    // Cuts out the first item, with 6 for the length of "</det>", as the pattern for all the
    // others. The tax details of the sample are thus kept in every crafted item.
    const std::string item =
        std::regex_replace(xml.substr(xml.find("<det nItem=\"1\">"),
                                      xml.find("</det>") + 6 - xml.find("<det nItem=\"1\">")),
                           std::regex("<xProd>[^<]*</xProd>"), "<xProd>@X</xProd>");
    std::string itens;
    for (size_t i = 0; i < caso.itens.size(); ++i) {
        const TItem& it = caso.itens[i];
        // Items are numbered from 1 in the document, while i starts at 0.
        std::string det = std::regex_replace(item, std::regex("nItem=\"1\""),
                                             "nItem=\"" + std::to_string(i + 1) + "\"");
        det = std::regex_replace(det, std::regex("@X"), it.xProd);
        // The commercial and the taxable unit, quantity and price get the same values, so the item
        // does not contradict itself.
        for (const auto& [tag, valor] :
             {std::pair<std::string, std::string>{"uCom", it.uCom}, {"uTrib", it.uCom}})
            det = Trocar(det, tag, valor);
        det = Trocar(det, "qCom", it.qCom);
        det = Trocar(det, "qTrib", it.qCom);
        det = Trocar(det, "vUnCom", it.vUnCom);
        det = Trocar(det, "vUnTrib", it.vUnCom);
        det = Trocar(det, "vProd", it.vProd);
        itens += det + "\n";
    }
    // Everything from the first item up to the totals is replaced, which removes all items of the
    // sample at once.
    const size_t inicio = xml.find("<det nItem=\"1\">");
    const size_t fim = xml.find("<total>");
    xml.replace(inicio, fim - inicio, itens);
    // Searched again because the new items moved it.
    const size_t total = xml.find("<total>");
    // The totals are changed in a copy of their own, because items have a vProd too and Trocar on
    // the whole document would change that of the first item.
    std::string totais = xml.substr(total, xml.find("</total>") - total);
    const TTotais& t = caso.totais;
    totais = Trocar(totais, "vProd", t.vProd);
    totais = Trocar(totais, "vDesc", t.vDesc);
    totais = Trocar(totais, "vFrete", t.vFrete);
    totais = Trocar(totais, "vSeg", t.vSeg);
    totais = Trocar(totais, "vOutro", t.vOutro);
    totais = Trocar(totais, "vNF", t.vNF ? t.vNF : t.vProd);
    xml.replace(total, xml.find("</total>") - total, totais);
    // The payment equals the amount to pay, so no case involves change.
    xml = Trocar(xml, "vPag", t.vNF ? t.vNF : t.vProd);
    xml = Trocar(xml, "tpEmis", caso.tpEmis);
    xml = Trocar(xml, "infCpl", caso.infCpl);
    xml = Trocar(xml, "tpAmb", "1");
    if (*caso.foneEmitente == 0)
        xml = std::regex_replace(xml, std::regex("<fone>4499764041</fone>"), "");
    // Both positions are taken before the replacement; 7 is the length of "</dest>". Without a
    // consumer the whole element goes. The sample must have one, since a missing element is not
    // checked for.
    const size_t dest = xml.find("<dest>");
    const size_t destFim = xml.find("</dest>") + 7;
    xml.replace(dest, destFim - dest,
                caso.consumidor ? "<dest><CPF>12345678909</CPF><xNome>JOSÉ DA SILVA</xNome>"
                                  "<indIEDest>9</indIEDest></dest>"
                                : "");
    if (!caso.comProtocolo) {
        // The tag is searched without its closing bracket because it may carry attributes.
        const size_t prot = xml.find("<protNFe");
        xml.erase(prot, xml.find("</protNFe>") + 10 - prot);
    }
    const size_t evento = xml.find("<retEvento");
    // The event is optional, so this is the one removal that checks whether there is something to
    // remove.
    if (evento != std::string::npos)
        xml.erase(evento, xml.find("</retEvento>") + 12 - evento);
    return xml;
}

const TItem kGelato{"Gelato Grande", "UN", "1.0000", "12.0000000000", "12.00"};

std::vector<TCaso> Casos() {
    std::vector<TCaso> casos;
    {
        TCaso c;
        c.nome = "fuel";
        // The amounts are quantity times price, rounded: 40.123 x 5.899 is 236.6856, so 236.69.
        // The three add up to 282.31.
        c.itens = {{"GASOLINA COMUM", "L", "40.1230", "5.8990000000", "236.69"},
                   {"QUEIJO MUSSARELA", "KG", "0.9930", "39.9000000000", "39.62"},
                   {"AGUA MINERAL", "UN", "2.0000", "3.0000000000", "6.00"}};
        c.totais = {"282.31"};
        // Quantities and prices lose their trailing zeros but keep at least two decimals: 40.1230
        // prints as 40,123 and 2.0000 as 2,00.
        c.linhas = {"40,123 L 5,899 236,69", "0,993 KG 39,90 39,62", "2,00 UN 3,00 6,00"};
        casos.push_back(c);
    }
    {
        TCaso c;
        c.nome = "wide_numbers";
        // The last vProd is not quantity times price, which would be 99.998.999,90. The line
        // expected below holds the vProd of the XML, so the receipt must print it without
        // calculating.
        c.itens = {{"ITEM CARO", "UN", "1.0000", "12345.6700000000", "12345.67"},
                   {"ITEM A GRANEL", "KG", "1234.5670", "1.0000000000", "1234.57"},
                   {"ITEM DO LIMITE", "UN", "99999.9999", "999.9900000000", "99999999.99"}};
        c.totais = {"100013580.23"};
        c.linhas = {"1,00 UN 12.345,67 12.345,67", "1.234,567 KG 1,00 1.234,57",
                    "99.999,9999 UN 999,99 99.999.999,99", "Valor a Pagar R$ 100.013.580,23"};
        casos.push_back(c);
    }
    {
        TCaso c;
        c.nome = "charges";
        c.itens = {{"EQUIPAMENTO", "UN", "1.0000", "14735.6100000000", "14735.61"}};
        // In field order: 14735.61 - 5.00 + 1.00 + 0.00 + 2.50 = 14734.11. Freight, insurance and
        // other charges print as one sum, 3,50.
        c.totais = {"14735.61", "5.00", "1.00", "0.00", "2.50", "14734.11"};
        c.linhas = {"Valor total R$ 14.735,61", "Desconto R$ 5,00", "Acréscimos R$ 3,50",
                    "Valor a Pagar R$ 14.734,11"};
        casos.push_back(c);
    }
    {
        TCaso c;
        c.nome = "offline_contingency";
        c.itens = {kGelato};
        c.totais = {"12.00"};
        // tpEmis 9 is the offline contingency of the NFC-e. The protocol stays in this document,
        // so the notice and the protocol must both be printed.
        c.tpEmis = "9";
        c.linhas = {"EMITIDA EM CONTINGÊNCIA", "Pendente de autorização",
                    "PROTOCOLO DE AUTORIZAÇÃO DE USO", "OBRIGADO PELA PREFERÊNCIA",
                    "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE"};
        // The first text would appear if the notice were joined to the message of infCpl without a
        // break.
        c.ausentes = {"PREFERÊNCIADANFE", "MENSAGEM FISCAL"};
        casos.push_back(c);
    }
    {
        TCaso c;
        c.nome = "offline_contingency_not_yet_authorised";
        c.itens = {kGelato};
        c.totais = {"12.00"};
        c.tpEmis = "9";
        c.comProtocolo = false;
        c.linhas = {"EMITIDA EM CONTINGÊNCIA", "Pendente de autorização"};
        c.ausentes = {"PROTOCOLO DE AUTORIZAÇÃO"};
        casos.push_back(c);
    }
    {
        TCaso c;
        c.nome = "normal_no_logo_no_phone_identified_consumer";
        // Long enough to need a second line, with accented capitals; the test measures the
        // distance between the lines by words of this text.
        c.itens = {{"SORVETE DE CHOCOLATE BELGA COM AMÊNDOAS CARAMELIZADAS E CALDA ÁCIDA DE "
                    "FRUTAS VERMELHAS ÉPICAS",
                    "UN", "1.0000", "12.0000000000", "12.00"}};
        c.totais = {"12.00"};
        c.foneEmitente = "";
        c.consumidor = true;
        c.linhas = {"CONSUMIDOR", "CPF: 123.456.789-09 JOSÉ DA SILVA",
                    "PROTOCOLO DE AUTORIZAÇÃO DE USO"};
        // All charges are zero here, so their line must be missing altogether, not printed as
        // 0,00.
        c.ausentes = {"MENSAGEM FISCAL", "Fone:", "CONTINGÊNCIA", "Acréscimos"};
        casos.push_back(c);
    }
    return casos;
}

class DANFEReceipt : public ::testing::TestWithParam<TCaso> {
protected:
    void SetUp() override {
        // Skipping in SetUp returns before the folder is set and keeps the test body from running,
        // while TearDown still runs.
        if (!Instalado("pdftotext") || !Instalado("pdftoppm"))
            GTEST_SKIP() << "poppler-utils is not installed";
        SetExecutableFolder(DANFE_SOURCE_DIR); // report/ holds no logo for "loja01"
    }
    void TearDown() override { SetExecutableFolder({}); }
    TempDir pasta;
};

// Each case goes the whole way: crafted XML, PDF, words, lines. The texts are checked on the
// lines, the margins and distances on the single words, and the QR code on an image of the page.
TEST_P(DANFEReceipt, PrintsWhatTheDocumentSaysInsideThePrintableWidth) {
    const TCaso& caso = GetParam();
    const std::string xml = Documento(caso);
    const std::string arquivo = pasta.Escrever("nfce.xml", xml);
    const std::string pdf = (pasta.Path() / "danfe.pdf").string();
    ASSERT_NO_THROW(PrintDANFEPDF(arquivo, pdf, "loja01"));

    const std::vector<TPalavra> palavras = Palavras(pdf);
    ASSERT_FALSE(palavras.empty());
    const std::vector<std::string> linhas = Linhas(palavras);
    // Shown only in failure messages, so that the whole receipt can be read there.
    std::string pagina;
    for (const std::string& l : linhas)
        pagina += l + "\n";
    for (const std::string& esperada : caso.linhas)
        EXPECT_TRUE(TemLinha(linhas, esperada)) << esperada << "\n" << pagina;
    for (const std::string& ausente : caso.ausentes)
        EXPECT_EQ(Contar(linhas, ausente), 0) << ausente << "\n" << pagina;
    // The contingency notice once, never glued to anything.
    EXPECT_LE(Contar(linhas, "Pendente de autorização"), 1) << pagina;

    // Everything lies between 4 and 76 mm of the 80 mm roll, and nothing below the first
    // text is blank paper of a logo that is not there.
    for (const TPalavra& p : palavras) {
        // The 0.05 mm allows for rounding in the positions.
        EXPECT_GE(p.X0, 4.0 - 0.05) << p.Texto;
        EXPECT_LE(p.X1, 76.0 + 0.05) << p.Texto;
    }
    const auto topo =
        std::min_element(palavras.begin(), palavras.end(),
                         [](const TPalavra& a, const TPalavra& b) { return a.Y0 < b.Y0; });
    EXPECT_LT(topo->Y0, 4.0) << topo->Texto;

    // A description on two lines leaves the accents of the second clear of the first.
    std::vector<const TPalavra*> descricao;
    // Only the case with the long description has these words; in the others the list stays empty
    // and the check is passed over. The pointers stay valid because palavras no longer changes.
    for (const TPalavra& p : palavras)
        if (p.Texto == "SORVETE" || p.Texto == "FRUTAS" || p.Texto == "VERMELHAS")
            descricao.push_back(&p);
    if (descricao.size() >= 2) {
        double y0 = descricao.front()->Y0, y1 = y0;
        for (const TPalavra* p : descricao)
            y1 = std::max(y1, p->Y0);
        // At 6 pt the lines must be at least 7.5 pt apart, about 2.65 mm. If the description did
        // not wrap, the distance would be 0 and the check would fail too.
        EXPECT_GE((y1 - y0) * kPtPorMm, 6 * 1.25) << "line pitch of the 6 pt description";
    }

    if (!Instalado("zbarimg"))
        return;
    const std::string prefixo = (pasta.Path() / "pagina").string();
    Rodar("pdftoppm -r 150 -png '" + pdf + "' '" + prefixo + "'");
    // The expected code comes from the crafted XML, and the single line break at the end means
    // that exactly one code may be read.
    EXPECT_EQ(Rodar("zbarimg --raw -q '" + prefixo + "'*.png 2>/dev/null"),
              Valores(xml, "qrCode").at(0) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Crafted, DANFEReceipt, ::testing::ValuesIn(Casos()),
                         [](const auto& caso) { return std::string(caso.param.nome); });

} // namespace
