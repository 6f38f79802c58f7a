// The field reader against a plain transcription of its search rules, on random texts: the tag
// index must find exactly what a literal search finds.

#include "nfe/nfLeitor.h"

#include "platform/StrUtils.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// 1-based literal search, 0 when absent.
int P(const std::string& sub, const std::string& s) {
    const size_t f = s.find(sub);
    return f == std::string::npos ? 0 : static_cast<int>(f) + 1;
}

// Returns the item-th group from its opening tag through its closing tag, or an empty text when no
// opening tag is found. A blank fim means that the group closes with the name in inicio.
std::string Extrair(const std::string& fonte, const std::string& inicio, const std::string& fim,
                    int item) {
    const std::string T = Trim(fim).empty() ? Trim(inicio) : Trim(fim);
    const std::string I = Trim(inicio);
    const int t = static_cast<int>(T.size());
    std::string texto = fonte;
    for (int k = 1; k < item; ++k) {
        // Drops one closing tag per round: "</a>" at position 1 with t = 1 leaves the text from
        // position 5. Without a closing tag the first t + 2 characters are still dropped, and the
        // reader has to agree in that case too.
        const int p = P("</" + T + ">", texto);
        texto = Copy(texto, p == 0 ? t + 3 : p + t + 3, static_cast<int>(texto.size()));
    }
    int j = P("</" + T + ">", texto);
    if (j == 0)
        j = P("</" + T + ":", texto);
    // Limits the search for the opening tag to the text up to one character past the first closing
    // tag. If none exists, just t + 3 characters remain.
    texto = Copy(texto, 1, j + t + 3);
    // The plain form is tried first, so a "<a>" wins over an earlier "<a " in the same stretch.
    int i = P("<" + I + ">", texto);
    if (i == 0)
        i = P("<" + I + " ", texto);
    if (i == 0)
        i = P("<" + I + ":", texto);
    if (i == 0)
        return "";
    texto = Copy(texto, i, static_cast<int>(texto.size()));
    j = P("</" + T + ">", texto);
    if (j == 0)
        j = P("</" + T + ":", texto);
    // For "<a>x</a>", j is 5 and t is 1, so 8 characters are kept, through the final ">". An
    // unclosed "<a>xyz" has j = 0 and yields "<a>".
    return TrimRight(Copy(texto, 1, j + t + 2));
}

std::string Conteudo(const std::string& grupo, const std::string& tag) {
    const std::string U = UpperCase(Trim(tag));
    // Positions found in the upper-case copy are used on grupo itself, so case is ignored in the
    // search but kept in the result.
    const std::string G = UpperCase(grupo);
    int inicio = P("<" + U + ">", G);
    if (inicio == 0)
        return "";
    inicio += static_cast<int>(U.size()) + 2;
    const int fim = P("</" + U + ">", G);
    return Trim(Copy(grupo, inicio, fim - inicio));
}

std::string TextoAleatorio(std::mt19937& r) {
    // Broken tags and names that share a beginning, such as a and ab, are mixed in to provoke
    // false matches.
    static const char* pedacos[] = {"<a>",    "</a>",        "<A>",  "</A>", "<ab>",
                                    "</ab>",  "<a x=\"1\">", "</a:", "<a:",  "<b>",
                                    "</b>",   "<B>",         "x",    "yy",   " ",
                                    "\n",     "<",           ">",    "/",    "<det nItem=\"1\">",
                                    "</det>", "<ab "};
    std::uniform_int_distribution<size_t> escolha(0, std::size(pedacos) - 1);
    std::uniform_int_distribution<int> tamanho(0, 400);
    std::string texto;
    for (int n = tamanho(r); n > 0; --n)
        texto += pedacos[escolha(r)];
    return texto;
}

TEST(FieldReaderOracle, RandomTextsReadAsTheLiteralSearchRulesSay) {
    std::mt19937 r(20260101);
    const char* tags[] = {"a", "A", "ab", "b", "det", "det nItem=\"1\""};
    // Paired with tags by index. The last entry opens with an attribute that the closing tag does
    // not repeat, so it needs its own end name.
    const char* fins[] = {"", "", "", "", "", "det"};
    int achados = 0;
    for (int caso = 0; caso < 300; ++caso) {
        // Padding past the index threshold makes the reader use its index for the same text.
        const std::string texto =
            TextoAleatorio(r) + (caso % 2 ? std::string(600, ' ') : std::string());
        TLeitor l;
        l.SetArquivo(texto);
        for (size_t t = 0; t < std::size(tags); ++t) {
            for (int item = 1; item <= 3; ++item) {
                const std::string esperado = Extrair(texto, tags[t], fins[t], item);
                ASSERT_EQ(l.rExtrai(1, tags[t], fins[t], item), esperado)
                    << "case " << caso << " tag " << tags[t] << " item " << item << "\n"
                    << texto;
                if (esperado.empty())
                    continue;
                ++achados;
                // rCampoEsp takes no level, so the fields are read right after the level 1 group
                // they are compared with, before level 2 is extracted.
                for (const char* campo : {"a", "b", "ab"}) {
                    ASSERT_EQ(l.rCampoEsp(campo), Conteudo(esperado, campo))
                        << "case " << caso << " field " << campo << "\n"
                        << esperado;
                }
                const std::string interno = Extrair(esperado, "b", "", 1);
                ASSERT_EQ(l.rExtrai(2, "b"), interno) << "case " << caso;
            }
        }
    }
    // Empty groups skip the field checks above, so without this count the test could pass while
    // comparing almost nothing.
    EXPECT_GT(achados, 1000) << "the random texts hold groups";
}

} // namespace
