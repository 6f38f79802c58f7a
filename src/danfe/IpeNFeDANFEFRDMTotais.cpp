// DANFE data loading: totals, payments, transport, billing and additional information.

#include "danfe/IpeNFeDANFEFRDM.h"

#include "nfe/IpeDFeUtil.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/nfConversaoNFe.h"
#include "nfe/nfNFe.h"
#include "platform/StrUtils.h"

#include <cmath>

using namespace DANFEFormato;

namespace {

void Texto(TMemTable& t, const char* campo, const std::string& valor) {
    t.FieldByName(campo).SetAsString(valor);
}

void Numero(TMemTable& t, const char* campo, Currency valor) {
    t.FieldByName(campo).SetAsFloat(valor.ToDouble());
}

} // namespace

// With taxes of 30, products of 200 and a note total of 240, ptValorProdutos gives 15 and
// ptValorNF 12.5. A base of zero or less gives 0 instead of a division. ptPersonalizado ignores
// the arguments and returns the configured percentage.
double TIpeNFeFRClass::CalcularPercentualTributos(double vNF, double vProd, double vTotTrib) const {
    switch (FTributosPercentual) {
    case ptValorProdutos:
        return vProd > 0 ? vTotTrib * 100 / vProd : 0;
    case ptValorNF:
        return vNF > 0 ? vTotTrib * 100 / vNF : 0;
    case ptPersonalizado:
        return FTributosPercentualPersonalizado;
    }
    return 0;
}

void TIpeNFeFRClass::CarregaCalculoImposto() {
    TMemTable& t = Tabela("CalculoImposto");
    const TICMSTot& tot = FNFe->Total.ICMSTot;
    t.Append();
    Numero(t, "VBC", tot.vBC);
    Numero(t, "VICMS", tot.vICMS);
    Numero(t, "VBCST", tot.vBCST);
    Numero(t, "VST", tot.vST);
    Numero(t, "VProd", tot.vProd);
    Numero(t, "VFrete", tot.vFrete);
    Numero(t, "VSeg", tot.vSeg);
    Numero(t, "VDesc", tot.vDesc);
    Numero(t, "VII", tot.vII);
    Numero(t, "VIPI", tot.vIPI);
    Numero(t, "VPIS", tot.vPIS);
    Numero(t, "VCOFINS", tot.vCOFINS);
    Numero(t, "VOutro", tot.vOutro);
    Numero(t, "VNF", tot.vNF);
    Numero(t, "VTotTrib", tot.vTotTrib);
    // Freight and insurance are not part of this sum; they go into VAcrescimos with vOutro.
    // Products of 100, a discount of 10 and other charges of 5 give 95.
    Numero(t, "ValorApagar", tot.vProd - tot.vDesc + tot.vOutro);
    Numero(t, "VAcrescimos", tot.vFrete + tot.vSeg + tot.vOutro);
    t.FieldByName("VTribPerc")
        .SetAsFloat(CalcularPercentualTributos(tot.vNF.ToDouble(), tot.vProd.ToDouble(),
                                               tot.vTotTrib.ToDouble()));
    // Without a source name the whole "(Fonte: ...)" text is dropped, so no empty brackets are
    // printed.
    Texto(t, "VTribFonte", FTributosFonte.empty() ? "" : "(Fonte: " + FTributosFonte + ")");
    // The change recorded in the note takes precedence; FvTroco is used only when the note has
    // none.
    const Currency troco = FNFe->pag.vTroco > Currency() ? FNFe->pag.vTroco : FvTroco;
    Numero(t, "vTroco", troco);
    // VProd is read back from the row, so it must have been set above.
    const double pago = t.FieldByName("VProd").AsFloat() + troco.ToDouble();
    // Rounds to four decimals, which removes binary noise from the addition: 12.34567 becomes
    // 12.3457.
    t.FieldByName("vTotPago").SetAsFloat(std::round(pago * 10000) / 10000);
    t.Post();
}

// A row is posted on each load, even when the note names no carrier, so the freight mode is still
// available to the report.
void TIpeNFeFRClass::CarregaTransportador() {
    TMemTable& t = Tabela("Transportador");
    const TTransp& transp = FNFe->Transp;
    bool ok = false;
    t.Append();
    // The wording of the freight mode is looked up for the note's layout version, hence the
    // conversion of Versao().
    Texto(t, "ModFrete",
          ModalidadeFreteParaDescricao(transp.modFrete,
                                       VersaoNumericaParaVersaoDF(ok, FNFe->infNFe.Versao())));
    Texto(t, "CNPJCPF", MascararDocumento(transp.Transporta.CNPJCPF));
    Texto(t, "XNome", transp.Transporta.xNome);
    Texto(t, "IE", transp.Transporta.IE);
    Texto(t, "XEnder", transp.Transporta.xEnder);
    Texto(t, "XMun", TextoSemAcentos(transp.Transporta.xMun));
    Texto(t, "UF", transp.Transporta.UF);
    t.Post();
}

void TIpeNFeFRClass::CarregaVeiculo() {
    TMemTable& t = Tabela("Veiculo");
    const TveicTransp& v = FNFe->Transp.veicTransp;
    t.Append();
    Texto(t, "PLACA", v.placa);
    Texto(t, "UF", v.UF);
    Texto(t, "RNTC", v.RNTC);
    t.Post();
}

// Unlike carrier and vehicle, a note without volumes leaves no row here.
void TIpeNFeFRClass::CarregaVolumes() {
    TMemTable& t = Tabela("Volumes");
    const TVolCollection& vols = FNFe->Transp.Vol;
    for (int i = 0; i < vols.Count(); ++i) {
        t.Append();
        t.FieldByName("QVol").SetAsFloat(vols[i].qVol);
        Texto(t, "Esp", vols[i].esp);
        Texto(t, "Marca", vols[i].marca);
        Texto(t, "NVol", vols[i].nVol);
        Numero(t, "PesoL", vols[i].pesoL);
        Numero(t, "PesoB", vols[i].pesoB);
        t.Post();
    }
}

void TIpeNFeFRClass::CarregaDuplicatas() {
    TMemTable& t = Tabela("Duplicatas");
    // A cash sale up to layout 3.10 lists no instalments while the invoice field is shown, since
    // CarregaFatura already prints "PAGAMENTO À VISTA" for it. Later layouts list whatever
    // instalments the note has.
    if (FExibeCampoFatura && FNFe->Ide.indPag == ipVista && FNFe->infNFe.Versao() <= 3.10)
        return;
    const TDupCollection& dups = FNFe->Cobr.Dup;
    for (int i = 0; i < dups.Count(); ++i) {
        t.Append();
        Texto(t, "ChaveNFe", FNFe->infNFe.ID);
        Texto(t, "NDup", dups[i].nDup);
        Texto(t, "DVenc", DataCurta(dups[i].dVenc));
        Numero(t, "VDup", dups[i].vDup);
        t.Post();
    }
}

void TIpeNFeFRClass::CarregaISSQN() {
    TMemTable& t = Tabela("ISSQN");
    const TISSQNtot& iss = FNFe->Total.ISSQNtot;
    t.Append();
    Numero(t, "vSERV", iss.vServ);
    Numero(t, "vBC", iss.vBC);
    Numero(t, "vISS", iss.vISS);
    Numero(t, "vDescIncond", iss.vDescIncond);
    Numero(t, "vISSRet", iss.vISSRet);
    t.Post();
}

void TIpeNFeFRClass::CarregaFatura() {
    TMemTable& t = Tabela("Fatura");
    if (!FExibeCampoFatura)
        return;
    const TnfIndicadorPagamento indPag = FNFe->Ide.indPag;
    const bool versao4 = FNFe->infNFe.Versao() >= 4.0;
    const TFat& fat = FNFe->Cobr.Fat;
    // In these two cases a row needs an invoice number. Below 4.0, cash and term sales go on
    // without one, because their payment text is worth printing by itself.
    if ((versao4 || indPag == ipOutras) && fat.nFat.empty())
        return; // the row would be discarded
    t.Append();
    t.FieldByName("iForma").SetAsInteger(static_cast<int>(indPag));
    // From 4.0 on, the heading no longer depends on indPag, although iForma still records it.
    if (versao4)
        Texto(t, "Pagamento", "DADOS DA FATURA");
    else if (indPag == ipVista)
        Texto(t, "Pagamento", "PAGAMENTO À VISTA");
    else if (indPag == ipPrazo)
        Texto(t, "Pagamento", "PAGAMENTO A PRAZO");
    else if (indPag == ipOutras)
        Texto(t, "Pagamento", "OUTROS");
    // Without an invoice number the amounts stay unset instead of being written as zero.
    if (!fat.nFat.empty()) {
        Texto(t, "nFat", fat.nFat);
        Numero(t, "vOrig", fat.vOrig);
        Numero(t, "vDesc", fat.vDesc);
        Numero(t, "vLiq", fat.vLiq);
    }
    t.Post();
}

void TIpeNFeFRClass::CarregaPagamento() {
    TMemTable& t = Tabela("Pagamento");
    const TpagCollection& pag = FNFe->pag;
    for (int i = 0; i < pag.Count(); ++i) {
        t.Append();
        Texto(t, "tPag", FormaPagamentoParaDescricao(pag[i].tPag));
        Numero(t, "vPag", pag[i].vPag);
        Texto(t, "CNPJ", MascararCNPJ(pag[i].CNPJ));
        Texto(t, "tBand", BandeiraCartaoParaDescricao(pag[i].tBand));
        Texto(t, "cAut", pag[i].cAut);
        t.Post();
    }
    // The change becomes one more row after the payments. Its vPag is positive, so a sum over the
    // column would include it.
    if (FvTroco > Currency()) {
        t.Append();
        Texto(t, "tPag", "Troco R$");
        Numero(t, "vPag", FvTroco);
        t.Post();
    }
}

namespace {

// The parts of the additional information are separate lines: a part that does not end in
// ";" is not run into the next one.
std::string Juntar(const std::string& texto, const std::string& parte) {
    // "A" and "B" give "A;B", and so do "A;" and "B". An empty side adds no separator. The empty
    // test on texto must come before back(), which is undefined on an empty string.
    if (texto.empty() || parte.empty() || texto.back() == ';')
        return texto + parte;
    return texto + ";" + parte;
}

} // namespace

// Appends to the text received, in print order: tax authority observations, tax authority
// information, taxpayer observations, complementary information. Empty parts leave no trace
// because Juntar skips them.
std::string TIpeNFeFRClass::ManterObservacoes(const std::string& texto) const {
    const TInfAdic& inf = FNFe->InfAdic;
    std::string t = texto;
    for (int i = 0; i < inf.obsFisco.Count(); ++i)
        t = Juntar(t, inf.obsFisco[i].xCampo + ": " + inf.obsFisco[i].xTexto + ";");
    t = Juntar(t, inf.infAdFisco);
    for (int i = 0; i < inf.obsCont.Count(); ++i)
        t = Juntar(t, inf.obsCont[i].xCampo + ": " + inf.obsCont[i].xTexto + ";");
    return Juntar(t, inf.infCpl);
}

// Only teNormal leaves the text unchanged. Any mode without its own case gets the general
// contingency notice, so a new emission mode that should not print it needs a case here.
std::string TIpeNFeFRClass::ManterContingencia(const std::string& texto) const {
    const TIde& ide = FNFe->Ide;
    switch (ide.tpEmis) {
    case teNormal:
        return texto;
    case teDPEC:
        // A missing start date or reason is replaced by a space, so both labels are still printed.
        return Juntar(texto,
                      "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA "
                      "FEDERAL DO BRASIL;DATA/HORA INÍCIO: " +
                          (ide.dhCont == 0 ? std::string(" ") : DataHoraSistema(ide.dhCont)) +
                          ";MOTIVO CONTINGÊNCIA: " +
                          (ide.xJust.empty() ? std::string(" ") : ide.xJust) + ";");
    default:
        return Juntar(texto,
                      "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS;");
    }
}

void TIpeNFeFRClass::CarregaInformacoesAdicionais() {
    TMemTable& t = Tabela("InformacoesAdicionais");
    std::string texto =
        FDANFEClassOwner->ManterDocreferenciados(*FNFe, FImprimirDadosDocReferenciados, ";");
    // The inner call runs first, so the contingency notice ends up last, after the referenced
    // documents and the observations.
    texto = ManterContingencia(ManterObservacoes(texto));
    t.Append();
    // LinhasOBS is a flag, not a line count: 1 when there is text, 0 when it is blank. In the
    // first case every piece, the last one included, ends in "\r\n".
    if (!Trim(texto).empty()) {
        std::string obs;
        for (const std::string& pedaco : DividirEstrito(texto))
            obs += pedaco + "\r\n";
        Texto(t, "OBS", obs);
        t.FieldByName("LinhasOBS").SetAsInteger(1);
    } else {
        Texto(t, "OBS", "");
        t.FieldByName("LinhasOBS").SetAsInteger(0);
    }
    t.Post();
}
