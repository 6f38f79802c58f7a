/*
 * Checks TLeitor, the text reader that finds fields, attributes and groups by searching for their
 * tags. Cases of the FieldReader fixture run once on a short group set directly and once on a
 * padded text loaded as a whole, so both search routes must give the same answers. Two more tests
 * feed random texts to the reader and compare it with literal models of the search rules, which
 * share the 1-based search Posicao.
 */
#include "nfe/nfLeitor.h"
#include "nfe/nfAuxiliar.h"

#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace {

// Long texts are searched through a tag index, short ones directly; every case runs both ways.
const std::string Enchimento = "\n" + std::string(2000, ' ') + "<fim/>";

struct TCasoCampo {
    std::string Grupo;
    TnfTipoCampo Tipo;
    std::string Tag;
    // A stop tag that opens before the field hides it: in <a>1</a><b>2</b>, b with stop a reads
    // empty. A stop tag that does not occur, such as zz, is ignored.
    std::string Parada;
    // Variant equality compares the held type as well as the value, so the 0 of an empty field and
    // the 0.0 of a malformed number are different expectations.
    TLeitorValor Esperado;
};

// Built on first use: the dates are encoded at run time.
const std::vector<TCasoCampo>& CasosCampo() {
    // A comma counts as the decimal separator, so 10,50 is 10.5 and 1.000 is one; a text with both
    // separators gives 0.0. Integers keep just their digits: "3 5" is 35 and "-5" is 5.
    static const std::vector<TCasoCampo> casos = {
        {"<vProd>10.50</vProd>", tcDe2, "vProd", "", 10.5},
        {"<vProd>10,50</vProd>", tcDe2, "vProd", "", 10.5},
        {"<vProd>1.000,50</vProd>", tcDe2, "vProd", "", 0.0},
        {"<vProd>1.000</vProd>", tcDe4, "vProd", "", 1.0},
        {"<vProd></vProd>", tcDe2, "vProd", "", 0},
        {"<cUF>3 5</cUF>", tcInt, "cUF", "", 35},
        {"<cUF></cUF>", tcInt, "cUF", "", 0},
        {"<nNF>-5</nNF>", tcInt, "nNF", "", 5},
        {"<vBC>1</vBC><vBCST>2</vBCST>", tcInt, "vBC", "", 1},
        {"<vBC>1</vBC><vBCST>2</vBCST>", tcInt, "vBCST", "", 2},
        {"<xNome a=\"1\">X</xNome>", tcStr, "xNome", "", std::string()},
        {"<CPROD> x </cprod>", tcStr, "cProd", "", std::string("x")},
        {"<a>1</a><b>2</b>", tcStr, "b", "a", std::string()},
        {"<a>1</a><b>2</b>", tcStr, "a", "b", std::string("1")},
        {"<a>1</a><b>2</b>", tcStr, "b", "zz", std::string("2")},
        {"<a>sem fim", tcStr, "a", "", std::string()},
        {"</a><a>x</a>", tcStr, "a", "", std::string()},
        {"<x>A &amp; B</x>", tcStr, "x", "", std::string("A & B")},
        {"<x>A &amp; B</x>", tcEsp, "x", "", std::string("A &amp; B")},
        {"<x>&lt;/det&gt;</x>", tcStr, "x", "", std::string("</det>")},
        {"<d>2019-03-01T10:20:30-03:00</d>", tcDatHor, "d", "",
         EncodeDateTime(2019, 3, 1, 10, 20, 30, 0)},
        {"<d>2012-05-10</d>", tcDat, "d", "", EncodeDate(2012, 5, 10)},
        {"<d>10:20:30</d>", tcHor, "d", "", EncodeTime(10, 20, 30, 0)},
        {"<d>20190301</d>", tcDatCFe, "d", "", EncodeDate(2019, 3, 1)},
        {"<d>102030</d>", tcHorCFe, "d", "", EncodeTime(10, 20, 30, 0)},
        {"<d>01/03/2019</d>", tcDatVcto, "d", "", EncodeDate(2019, 3, 1)},
        {"<d>20190301102030</d>", tcDatHorCFe, "d", "", EncodeDateTime(2019, 3, 1, 10, 20, 30, 0)},
        {"<d></d>", tcDatHor, "d", "", 0},
        {"<d>x</d>", tcBoolStr, "missing", "", 0},
    };
    return casos;
}

class FieldReader : public ::testing::TestWithParam<bool> {
protected:
    // The group either as a text of its own or as the whole text of the reader.
    void Preparar(TLeitor& l, const std::string& grupo) {
        if (GetParam()) {
            // The padding follows the group and holds no quote and no tag the cases look for, so
            // the expected values are the same on both routes.
            l.SetArquivo(grupo + Enchimento);
            l.SetGrupoArquivo();
        } else {
            l.SetGrupo(grupo);
        }
    }
};

TEST_P(FieldReader, FieldsByKind) {
    for (const TCasoCampo& c : CasosCampo()) {
        TLeitor l;
        Preparar(l, c.Grupo);
        EXPECT_EQ(l.rCampo(c.Tipo, c.Tag, c.Parada), c.Esperado) << c.Grupo << " / " << c.Tag;
    }
}

TEST_P(FieldReader, BadDatesAndUnknownKindsRaise) {
    TLeitor l;
    Preparar(l, "<a>2019-02-30</a><b>20x9-01-01</b><c>abc</c><e>2019-03-01</e>");
    EXPECT_THROW(l.rCampo(tcDat, "a"), EConvertError);
    EXPECT_THROW(l.rCampo(tcDat, "b"), EConvertError);
    EXPECT_THROW(l.rCampo(tcDatHor, "e"), EConvertError) << "a date-time needs its time";
    try {
        // An unknown kind raises only when the field has content; the same kind on an absent tag
        // returns 0 in the table above.
        l.rCampo(tcBoolStr, "c");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Tag <C> com conteúdo inválido. abc");
    }
}

TEST_P(FieldReader, TypedReadingsOfMoney) {
    TLeitor l;
    Preparar(l, "<q>1.2345</q><v>0.1</v><w>123456789.9999</w><u>10.1234567891</u><z>1,000.5</z>");
    // Raw counts ten-thousandths: 1.2345 is 12345 and 0.1 is 1000.
    EXPECT_EQ(l.rCampoCur("q").Raw(), 12345);
    EXPECT_EQ(l.rCampoCur("v").Raw(), 1000);
    EXPECT_EQ(l.rCampoCur("w").Raw(), 1234567899999);
    EXPECT_DOUBLE_EQ(l.rCampoDbl("u"), 10.1234567891);
    // With the comma taken as a decimal separator, 1,000.5 has two of them and is no number.
    EXPECT_EQ(l.rCampoCur("z").Raw(), 0);
}

TEST(FieldReaderText, MoneyBeyondTheCurrencyRangeReadsAsZero) {
    // 99999999999999999 times 10000 is about 1e21, past the 9.2e18 a signed 64-bit integer can
    // hold.
    const char* textos[] = {"1e300", "99999999999999999", "-1e20", "nan", "inf"};
    for (const char* texto : textos) {
        TLeitor l;
        l.SetGrupo(std::string("<v>") + texto + "</v>");
        EXPECT_EQ(l.rCampoCur("v").Raw(), 0) << texto;
    }
}

TEST(FieldReaderText, NanAndInfinityAreNoNumbers) {
    // Standard parsers such as strtod accept these words, so the reader has to turn them down
    // itself.
    for (const char* texto : {"nan", "inf", "-infinity"}) {
        TLeitor l;
        l.SetGrupo(std::string("<v>") + texto + "</v>");
        EXPECT_EQ(l.rCampoDbl("v"), 0.0) << texto;
    }
}

TEST_P(FieldReader, CnpjOrCpf) {
    TLeitor l;
    // A blank CNPJ counts as absent and lets the CPF through; when both are filled, the CNPJ wins.
    Preparar(l, "<CNPJ> </CNPJ><CPF>12345678901</CPF>");
    EXPECT_EQ(l.rCampoCNPJCPF(), "12345678901");
    Preparar(l, "<CNPJ>10203040000194</CNPJ><CPF>12345678901</CPF>");
    EXPECT_EQ(l.rCampoCNPJCPF(), "10203040000194");
}

TEST_P(FieldReader, Attributes) {
    struct {
        std::string Grupo;
        std::string Atributo;
        std::string Tag;
        std::string Esperado;
    } casos[] = {
        {"<nfeProc versao=\"4.00\"><NFe><infNFe versao=\"3.10\" Id=\"NFe1\">", "versao=", "infNFe",
         "3.10"},
        {"<infNFe Id=\"NFe1\" versao=\"4.00\"><ide>", "versao=", "infNFe", "4.00"},
        {"<infNFe versao='4.00' Id='NFe9'>", "versao=", "infNFe", "4.00"},
        {"<infNFe versao='4.00' Id='NFe9'>", "Id=", "infNFe", "NFe9"},
        {"<infNFe versao=\"\">", "versao=", "infNFe", ""},
        {"<infNFe versao=4>", "versao=", "infNFe", ""},
        {"<obsCont xCampo=\"A&amp;B\"><xTexto>t</xTexto>", "xCampo", "", "A&B"},
        {"<forDia dia=\"12\">", "dia", "", "12"},
        {"<ide>", "versao=", "infNFe", ""},
    };
    // The name may come with or without its equals sign, since the value is whatever stands
    // between the next pair of quotes. The tag moves the search past an earlier match: versao of
    // infNFe is 3.10, not the 4.00 of nfeProc.
    for (const auto& c : casos) {
        TLeitor l;
        Preparar(l, c.Grupo);
        EXPECT_EQ(l.rAtributo(c.Atributo, c.Tag), c.Esperado) << c.Grupo;
    }
}

TEST_P(FieldReader, GroupsAreCutByLevel) {
    TLeitor l;
    const std::string texto = "<NFe><ide><NFref><refNFe>1</refNFe></NFref><NFref><refNFe>2</refNFe>"
                              "</NFref></ide><det nItem=\"1\"><prod><cProd>A</cProd></prod></det>"
                              "<ds:Signature>s</ds:Signature><a><b>1</b></a><a><b>2</b></a></NFe>";
    l.SetArquivo(GetParam() ? texto + Enchimento : texto);
    // <NFe> takes 5 characters, so the group starts at offset 5 and ends after the 6 characters of
    // </ide>.
    EXPECT_EQ(l.rExtrai(1, "ide"), texto.substr(5, texto.find("</ide>") + 6 - 5));
    // Level 2 is searched inside the group last cut at level 1, and the fourth argument counts
    // occurrences from 1.
    EXPECT_EQ(l.rExtrai(2, "NFref", "", 2), "<NFref><refNFe>2</refNFe></NFref>");
    EXPECT_EQ(l.rCampoStr("refNFe"), "2");
    EXPECT_EQ(l.rExtrai(2, "NFref", "", 3), "");
    EXPECT_EQ(l.Grupo(), "") << "a group not found empties Grupo";
    EXPECT_EQ(l.Nivel(2), "<NFref><refNFe>2</refNFe></NFref>") << "and keeps the level";

    EXPECT_EQ(l.rExtrai(1, "det"), "<det nItem=\"1\"><prod><cProd>A</cProd></prod></det>");
    // When the opening text carries attributes, the third argument names the closing tag.
    EXPECT_EQ(l.rExtrai(1, "det nItem=\"1\"", "det"),
              "<det nItem=\"1\"><prod><cProd>A</cProd></prod></det>");
    EXPECT_EQ(l.rExtrai(2, "prod"), "<prod><cProd>A</cProd></prod>");
    EXPECT_EQ(l.rCampoStr("cProd"), "A");
    EXPECT_EQ(l.rExtrai(1, "Signature"), "") << "a prefixed tag is not found";
    EXPECT_EQ(l.rExtrai(1, "a", "", 2), "<a><b>2</b></a>");
    EXPECT_EQ(l.rExtrai(1, "pro"), "");
}

TEST_P(FieldReader, EscapedTagsInsideTextDoNotCutGroups) {
    TLeitor l;
    // Entities are decoded when a field is read, after the cutting. Decoded earlier, this
    // description would close det in the middle of xProd.
    const std::string texto = "<det nItem=\"1\"><prod><xProd>caixa &lt;/det&gt; grande</xProd>"
                              "</prod></det><total><vNF>1.00</vNF></total>";
    l.SetArquivo(GetParam() ? texto + Enchimento : texto);
    l.rExtrai(1, "det");
    l.rExtrai(2, "prod");
    EXPECT_EQ(l.rCampoStr("xProd"), "caixa </det> grande");
    l.rExtrai(1, "total");
    EXPECT_EQ(l.rCampoCur("vNF"), Currency(1));
}

// Bool() supplies false and true, so each TEST_P runs once per route.
INSTANTIATE_TEST_SUITE_P(DirectAndIndexed, FieldReader, ::testing::Bool());

TEST(FieldReaderText, LoadingAndLastPosition) {
    TLeitor l;
    std::istringstream stream("<a>\xE9</a>");
    EXPECT_TRUE(l.CarregarArquivo(stream));
    EXPECT_EQ(l.Arquivo(), "<a>é</a>") << "an 8-bit text is taken as Windows-1252";
    EXPECT_THROW(l.CarregarArquivo("/nonexistent/file.xml"), EInOutError);
    try {
        l.CarregarArquivo("/");
        ADD_FAILURE() << "a folder opens but cannot be read";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "Não foi possível ler o arquivo: /");
    }
    // Positions are 1-based and 0 means not found: "na" starts at 3 and 5 in "banana".
    EXPECT_EQ(TLeitor::PosLast("a", "banana"), 6);
    EXPECT_EQ(TLeitor::PosLast("na", "banana"), 5);
    EXPECT_EQ(TLeitor::PosLast("x", "banana"), 0);
}

// Each reference replaced over the whole value in turn, "&amp;" first and "&apos;" last; only a
// reader set to read a document's values applies them.
TEST(FieldReaderText, DocumentReferencesInTheirOrder) {
    // "&amp;lt;" becomes "&lt;" in the first pass and "<" in a later one, while "&amp;amp;" stops
    // at "&amp;" because its pass does not run again. Hexadecimal references and those without a
    // semicolon stay as they are.
    struct {
        std::string Texto;
        std::string Esperado;
    } casos[] = {
        {"&amp;lt;", "<"},
        {"&amp;amp;", "&amp;"},
        {"&amp;apos;", "'"},
        {"&amp;atilde;&Atilde;&Ccedil;&uuml;", "ãÃÇü"},
        {"&quot;&#39;&gt;", "\"'>"},
        {"&eacute", "&eacute"},
        {"R&D &#xE9;", "R&D &#xE9;"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DecodificarReferenciasDoDocumento(c.Texto), c.Esperado) << c.Texto;

    TLeitor l;
    l.SetArquivo("<g a=\"&amp;lt;\"><x>&amp;lt;</x><n>1&amp;#39;2</n></g>");
    l.rExtrai(1, "g");
    EXPECT_EQ(l.rCampoStr("x"), "&lt;");
    // The switch acts on the group already cut; no new extraction is needed.
    l.SetReferenciasDoDocumento(true);
    EXPECT_EQ(l.rCampoStr("x"), "<");
    EXPECT_EQ(l.rCampoEsp("x"), "<");
    EXPECT_EQ(l.rAtributo("a="), "<");
    // The value ends as 1'2, whose digits give 12. Decoded just once it would be 1&#39;2, with the
    // digits 1392.
    EXPECT_EQ(l.rCampoInt("n"), 12);
}

// Stop tags and attributes against a plain transcription of their search rules, on random texts.
int Posicao(const std::string& procurado, const std::string& texto, int inicio = 1) {
    // std::string::find would report an empty text at offset 0, that is position 1; here it counts
    // as not found.
    if (procurado.empty())
        return 0;
    const size_t achado = texto.find(procurado, static_cast<size_t>(inicio - 1));
    return achado == std::string::npos ? 0 : static_cast<int>(achado) + 1;
}

// Tags are compared in upper case, but the content is copied from the untouched group so that its
// case survives.
std::string ConteudoComParada(const std::string& grupo, const std::string& tag,
                              const std::string& parada) {
    const std::string U = UpperCase(Trim(tag));
    const std::string G = UpperCase(grupo);
    int inicio = Posicao("<" + U + ">", G);
    // Starting equal to inicio lets the order check below pass when there is no stop tag.
    int fimDaBusca = inicio;
    if (!Trim(parada).empty()) {
        fimDaBusca = Posicao("<" + UpperCase(Trim(parada)) + ">", G);
        if (fimDaBusca == 0)
            fimDaBusca = inicio;
    }
    if (inicio == 0 || fimDaBusca < inicio)
        return "";
    inicio += static_cast<int>(U.size()) + 2;
    // The closing tag is searched from the start of the text. In </a><a>x</a> it is at 1 and the
    // content at 8, a count of -7 and so no content.
    return Trim(Copy(grupo, inicio, Posicao("</" + U + ">", G) - inicio));
}

std::string AtributoLiteral(const std::string& grupo, const std::string& atributo,
                            const std::string& tag) {
    const std::string A = Trim(atributo);
    const std::string G = Trim(tag);
    const int pg = G.empty() ? 0 : Posicao(G, grupo);
    int pa = Posicao(A, grupo);
    // The tag matters only when it stands after the first match of the attribute; then the search
    // restarts there, and finding nothing from that point gives an empty result.
    if (pg > 0 && pg > pa)
        pa = Posicao(A, grupo, pg);
    if (pa <= 0)
        return "";
    std::string resto = Trim(Copy(grupo, pa + static_cast<int>(A.size()), grupo.size()));
    const int aspas = Posicao("\"", resto);
    const int apostrofo = Posicao("'", resto);
    const std::string marca = apostrofo > 0 && (aspas == 0 || apostrofo < aspas) ? "'" : "\"";
    resto = Trim(Copy(resto, Posicao(marca, resto) + 1, resto.size()));
    // 0 means an empty value and -1 a missing closing quote; both end as an empty result.
    const int fim = Posicao(marca, resto) - 1;
    return fim > 0 ? DecodificarEntidadesXML(Copy(resto, 1, fim)) : "";
}

std::string TextoDePedacos(std::mt19937& r, const std::vector<std::string>& pedacos, int maximo) {
    std::string texto;
    // The remainder gives 0 to maximo - 1 pieces, so empty texts occur too.
    for (int n = static_cast<int>(r() % static_cast<unsigned>(maximo)); n > 0; --n)
        texto += pedacos[r() % pedacos.size()];
    return texto;
}

TEST_P(FieldReader, StopTagsReadAsTheLiteralSearchRulesSay) {
    // A fixed seed repeats the same texts in each run, so a failure can be reproduced.
    std::mt19937 r(20261227);
    const std::vector<std::string> pedacos = {"<a>",  "</a>", "<A>", "<b>",  "</b>",  "<B>",
                                              "</B>", "x",    " ",   "<ab>", "</ab>", "\n"};
    // <ab> shares its start with <a>, and the last pair checks that spaces are trimmed and case is
    // ignored.
    const std::pair<const char*, const char*> buscas[] = {
        {"a", "b"}, {"b", "a"}, {"a", "ab"}, {"ab", ""}, {" a ", " B "}};
    for (int caso = 0; caso < 2000; ++caso) {
        const std::string texto = TextoDePedacos(r, pedacos, 16);
        TLeitor l;
        Preparar(l, texto);
        for (const auto& [tag, parada] : buscas)
            ASSERT_EQ(std::get<std::string>(l.rCampo(tcEsp, tag, parada)),
                      ConteudoComParada(texto, tag, parada))
                << texto << " / " << tag << " / " << parada;
    }
}

TEST(FieldReaderText, AttributesReadAsTheLiteralSearchRulesSay) {
    std::mt19937 r(20261228);
    // Unpaired quotes of both kinds and a bare g outside a tag reach the branches for missing ends
    // and plain-text matches.
    const std::vector<std::string> pedacos = {"a=",  "b=", "\"", "'", " ",     "x",
                                              "<g ", "g",  ">",  "1", "&amp;", "\n"};
    const std::pair<const char*, const char*> buscas[] = {
        {"a=", ""}, {"a=", "g"}, {" a= ", "<g"}, {"b=", "g"}};
    for (int caso = 0; caso < 20000; ++caso) {
        const std::string texto = TextoDePedacos(r, pedacos, 14);
        TLeitor l;
        l.SetGrupo(texto);
        for (const auto& [atributo, tag] : buscas)
            ASSERT_EQ(l.rAtributo(atributo, tag), AtributoLiteral(texto, atributo, tag))
                << "[" << texto << "] " << atributo << " / " << tag;
    }
}

} // namespace
