// Time to read an NF-e into the document model for 10, 100 and 990 items, and the same text
// parsed by pugixml into a tree for comparison ("ratio" = our read / pugixml parse).

#include "nfe/nfNFe.h"
#include "nfe/nfNFeR.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <string>

namespace {

// One det element. Only the number n varies, in nItem, cProd, xProd and infAdProd, so items differ
// in length just by its digits and the text grows almost linearly with the count. The &amp; in
// xProd gives the readers an entity to decode in each item.
std::string Item(int n) {
    const std::string i = std::to_string(n);
    return "<det nItem=\"" + i + "\">\n  <prod>\n    <cProd>" + i +
           "</cProd>\n    <cEAN>7891234567895</cEAN>\n    <xProd>PRODUTO DE TESTE NUMERO " + i +
           " &amp; CIA</xProd>\n    <NCM>21050010</NCM>\n    <CEST>2300100</CEST>\n"
           "    <CFOP>5102</CFOP>\n    <uCom>UN</uCom>\n    <qCom>2.0000</qCom>\n"
           "    <vUnCom>5.2500000000</vUnCom>\n    <vProd>10.50</vProd>\n"
           "    <cEANTrib>7891234567895</cEANTrib>\n    <uTrib>UN</uTrib>\n"
           "    <qTrib>2.0000</qTrib>\n    <vUnTrib>5.2500000000</vUnTrib>\n"
           "    <vDesc>0.50</vDesc>\n    <indTot>1</indTot>\n  </prod>\n  <imposto>\n"
           "    <vTotTrib>3.10</vTotTrib>\n    <ICMS>\n      <ICMS00>\n        <orig>0</orig>\n"
           "        <CST>00</CST>\n        <modBC>3</modBC>\n        <vBC>10.00</vBC>\n"
           "        <pICMS>18.00</pICMS>\n        <vICMS>1.80</vICMS>\n      </ICMS00>\n"
           "    </ICMS>\n    <PIS>\n      <PISAliq>\n        <CST>01</CST>\n"
           "        <vBC>10.00</vBC>\n        <pPIS>1.65</pPIS>\n        <vPIS>0.17</vPIS>\n"
           "      </PISAliq>\n    </PIS>\n    <COFINS>\n      <COFINSAliq>\n"
           "        <CST>01</CST>\n        <vBC>10.00</vBC>\n        <pCOFINS>7.60</pCOFINS>\n"
           "        <vCOFINS>0.76</vCOFINS>\n      </COFINSAliq>\n    </COFINS>\n  </imposto>\n"
           "  <infAdProd>lote " +
           i + "</infAdProd>\n</det>\n";
}

// Wraps the items in a complete nfeProc: header and issuer before them, then totals, payment, QR
// code, signature and protocol. Those parts are fixed text, so vProd in the totals stays 10.50 for
// 10 items and for 990 alike. Their share of the reading time shrinks as the count grows.
std::string Documento(int itens) {
    std::string texto =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc versao=\"4.00\" "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n<NFe "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n<infNFe versao=\"4.00\" "
        "Id=\"NFe35190310203040000194650010000001231900001233\">\n<ide>\n<cUF>35</cUF>\n"
        "<cNF>90000123</cNF>\n<natOp>VENDA</natOp>\n<mod>65</mod>\n<serie>1</serie>\n"
        "<nNF>123</nNF>\n<dhEmi>2019-03-01T10:20:30-03:00</dhEmi>\n<tpNF>1</tpNF>\n"
        "<idDest>1</idDest>\n<cMunFG>3550308</cMunFG>\n<tpImp>4</tpImp>\n<tpEmis>1</tpEmis>\n"
        "<cDV>3</cDV>\n<tpAmb>1</tpAmb>\n<finNFe>1</finNFe>\n<indFinal>1</indFinal>\n"
        "<indPres>1</indPres>\n<procEmi>0</procEmi>\n<verProc>1.0</verProc>\n</ide>\n"
        "<emit>\n<CNPJ>10203040000194</CNPJ>\n<xNome>LOJA DE TESTE LTDA</xNome>\n"
        "<enderEmit>\n<xLgr>RUA A</xLgr>\n<nro>10</nro>\n<xBairro>CENTRO</xBairro>\n"
        "<cMun>3550308</cMun>\n<xMun>SAO PAULO</xMun>\n<UF>SP</UF>\n<CEP>01310100</CEP>\n"
        "<cPais>1058</cPais>\n<xPais>BRASIL</xPais>\n</enderEmit>\n<IE>123456789012</IE>\n"
        "<CRT>3</CRT>\n</emit>\n";
    // Sized ahead so that the appends below need not regrow the string: 10 items reserve 17,000
    // bytes, 990 reserve 1,291,000. An item takes somewhat less than 1300 bytes, and the 4000
    // cover the fixed parts.
    texto.reserve(static_cast<size_t>(itens) * 1300 + 4000);
    // Numbered from 1, as nItem is. A count of 0 would give a document without det elements, which
    // LerNFe rejects.
    for (int n = 1; n <= itens; ++n)
        texto += Item(n);
    texto += "<total>\n<ICMSTot>\n<vBC>10.00</vBC>\n<vICMS>1.80</vICMS>\n<vProd>10.50</vProd>\n"
             "<vDesc>0.50</vDesc>\n<vNF>10.00</vNF>\n</ICMSTot>\n</total>\n"
             "<transp>\n<modFrete>9</modFrete>\n</transp>\n<pag>\n<detPag>\n<tPag>01</tPag>\n"
             "<vPag>10.00</vPag>\n</detPag>\n</pag>\n<infAdic>\n<infCpl>OBRIGADO</infCpl>\n"
             "</infAdic>\n</infNFe>\n<infNFeSupl>\n<qrCode><![CDATA[https://x/qr?p=1|2|1]]>"
             "</qrCode>\n<urlChave>https://x</urlChave>\n</infNFeSupl>\n"
             "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n<SignedInfo>\n"
             "<Reference URI=\"#NFe35190310203040000194650010000001231900001233\">\n"
             "<DigestValue>abc=</DigestValue>\n</Reference>\n</SignedInfo>\n"
             "<SignatureValue>sig</SignatureValue>\n<KeyInfo>\n<X509Data>\n"
             "<X509Certificate>cert</X509Certificate>\n</X509Data>\n</KeyInfo>\n</Signature>\n"
             "</NFe>\n<protNFe versao=\"4.00\">\n<infProt>\n<tpAmb>1</tpAmb>\n"
             "<chNFe>35190310203040000194650010000001231900001233</chNFe>\n"
             "<dhRecbto>2019-03-01T10:21:00-03:00</dhRecbto>\n<nProt>135190000000001</nProt>\n"
             "<cStat>100</cStat>\n<xMotivo>Autorizado o uso da NF-e</xMotivo>\n</infProt>\n"
             "</protNFe>\n</nfeProc>\n";
    return texto;
}

// Returns the seconds spent in LerXml alone. Building the model and the reader and handing over
// the text come before the first clock reading, and their destruction comes after the second. A
// new TNFe per call keeps the items of one read out of the next.
double LerNFe(const std::string& texto) {
    TNFe nfe;
    TNFeR leitor(nfe);
    leitor.Leitor().SetArquivo(texto);
    const auto inicio = std::chrono::steady_clock::now();
    leitor.LerXml();
    const auto fim = std::chrono::steady_clock::now();
    // Keeps a read that stopped early from passing as a fast one: without items the benchmark ends
    // in an exception.
    if (nfe.Det.Count() == 0)
        throw std::runtime_error("no items read");
    benchmark::DoNotOptimize(nfe.Det.Count());
    return std::chrono::duration<double>(fim - inicio).count();
}

// The counterpart of LerNFe, with the clock around the parse only, so that the two figures can be
// compared.
double ParsePugixml(const std::string& texto) {
    pugi::xml_document documento;
    const auto inicio = std::chrono::steady_clock::now();
    // load_buffer works on a copy of its own, so texto stays intact for the next iteration; the
    // time of that copy is part of the result.
    const pugi::xml_parse_result resultado = documento.load_buffer(texto.data(), texto.size());
    const auto fim = std::chrono::steady_clock::now();
    if (!resultado)
        throw std::runtime_error(resultado.description());
    // Uses the tree after the clock has stopped, so that the parse cannot be optimized away.
    benchmark::DoNotOptimize(documento.first_child());
    return std::chrono::duration<double>(fim - inicio).count();
}

// The document is built once per run. SetIterationTime takes seconds, which is what LerNFe
// returns, and it counts only because the registration below asks for UseManualTime.
void BM_NFeR(benchmark::State& state) {
    const std::string texto = Documento(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(LerNFe(texto));
    // Iterations times document size; with manual time the rate covers the reads alone, without
    // the setup around them.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texto.size()));
}

// Same document and same accounting as BM_NFeR, so the rates of the two can be set side by side.
void BM_Pugixml(benchmark::State& state) {
    const std::string texto = Documento(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(ParsePugixml(texto));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texto.size()));
}

// Both in the same iteration; the "ratio" counter is our time over pugixml's.
void BM_RatioToPugixml(benchmark::State& state) {
    const std::string texto = Documento(static_cast<int>(state.range(0)));
    double nosso = 0;
    double pugi = 0;
    for (auto _ : state) {
        const double t1 = LerNFe(texto);
        const double t2 = ParsePugixml(texto);
        // Sums are kept instead of a ratio per iteration, so longer iterations weigh more: reads
        // of 2 and 4 ms against parses of 1 and 1 ms give 6 / 2 = 3.
        nosso += t1;
        pugi += t2;
        // The time shown for this benchmark is our read's; the pugixml time appears only through
        // the ratio.
        state.SetIterationTime(t1);
    }
    // A pugixml total of zero reports 0 and avoids the division.
    state.counters["ratio"] = pugi > 0 ? nosso / pugi : 0;
}

} // namespace

// The three sizes show whether the time grows in step with the item count. UseManualTime is
// required, as the functions report their own times.
BENCHMARK(BM_NFeR)->Arg(10)->Arg(100)->Arg(990)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pugixml)->Arg(10)->Arg(100)->Arg(990)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Repeats the sizes above, so each ratio has matching single runs to be read against.
BENCHMARK(BM_RatioToPugixml)
    ->Arg(10)
    ->Arg(100)
    ->Arg(990)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
