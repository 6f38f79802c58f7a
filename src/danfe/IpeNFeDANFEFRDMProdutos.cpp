// DANFE data loading: the items.

#include "danfe/IpeNFeDANFEFRDM.h"

#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/nfConversaoNFe.h"
#include "nfe/nfNFe.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

using namespace DANFEFormato;

namespace {

void Texto(TMemTable& t, const char* campo, const std::string& valor) {
    t.FieldByName(campo).SetAsString(valor);
}

void Numero(TMemTable& t, const char* campo, double valor) {
    t.FieldByName(campo).SetAsFloat(valor);
}

// An empty valor still prints the label and separator. A caller that wants the field left out must
// test it first, as ManterCombustivel does with CODIF.
std::string Rotulo(const std::string& rotulo, const std::string& valor, const std::string& s) {
    return rotulo + valor + s;
}

} // namespace

// Expects the discount as an amount, not the percentage ManterVDesc may return. With vProd 100 and
// vDesc 10 it prints 90 when ImprimirTotalLiquido is set, otherwise 100.
std::string TIpeNFeFRClass::ManterVProd(double vDesc, double vProd) const {
    return Dinheiro(FDANFEClassOwner->ImprimirTotalLiquido ? vProd - vDesc : vProd);
}

// With the item tax display off, the column shows a fixed zero instead of staying blank.
std::string TIpeNFeFRClass::ManterVTotTribItem(double vTotTrib) const {
    return FExibirTotalTributosItem ? Dinheiro(vTotTrib) : "0,00";
}

// Returns an amount or a percentage, depending on ImprimirDescPorc. The percentage is taken on
// quantity times unit price: 2 units at 50 with a discount of 5 give 5 * 100 / 100 = 5. The three
// tests keep the divisor above zero, and an item without a discount gives 0.
double TIpeNFeFRClass::ManterVDesc(double qCom, double vUnCom, double vDesc) const {
    if (!FDANFEClassOwner->ImprimirDescPorc)
        return vDesc;
    if (qCom > 0 && vUnCom > 0 && vDesc > 0)
        return vDesc * 100 / (vUnCom * qCom);
    return 0;
}

// The issuer's tax regime picks the code list: crtSimplesNacional prints the CSOSN, every other
// regime the CST.
std::string TIpeNFeFRClass::ManterCST(TnfCRT crt, TnfCSOSNIcms csosn, TnfCSTIcms cst) const {
    return crt == crtSimplesNacional ? CSOSNParaCodigo(csosn) : CSTICMSParaCodigo(cst);
}

// Reads the current row of Parametros, so that table must be loaded and positioned first, as
// CarregaDadosProdutos does. With iFormato 1 the stored mask is used as it is; otherwise a mask is
// built from the number of decimals.
std::string TIpeNFeFRClass::MascaraQuantidadeItem() const {
    const TMemTable& p = *DataSet("Parametros");
    if (p.FieldByName("iFormato").AsInteger() == 1)
        return p.FieldByName("Mask_qCom").AsString();
    return MascaraDecimais(p.FieldByName("Casas_qCom").AsInteger());
}

// Same choice as for the quantity, but with its own mask and decimals, so the two columns can
// differ in precision.
std::string TIpeNFeFRClass::MascaraValorUnitarioItem() const {
    const TMemTable& p = *DataSet("Parametros");
    if (p.FieldByName("iFormato").AsInteger() == 1)
        return p.FieldByName("Mask_vUnCom").AsString();
    return MascaraDecimais(p.FieldByName("Casas_vUnCom").AsInteger());
}

std::string TIpeNFeFRClass::SeparadorDetalhamento() const {
    return fQuebraLinhaEmDetalhamentoEspecifico ? ";" : " - ";
}

// Builds the extra text of an item in a fixed order: the item's own information, approximate
// taxes, then vehicle, medicine, lot, weapon and fuel details. Each helper returns an empty string
// when its group does not apply, so the parts can simply be joined.
std::string TIpeNFeFRClass::ManterInfAdProd(int indice, const std::string& infAdProd) {
    std::string r = infAdProd + ManterValorAproxTributos(indice);
    if (FDANFEClassOwner->ImprimirDetalhamentoEspecifico) {
        // The detail methods below read fsQuebraLinha, so it has to be set before they are called.
        // This assignment is also why the method is not const.
        fsQuebraLinha = SeparadorDetalhamento();
        r += ManterVeiculoProduto(indice) + ManterMedicamentos(indice) + ManterRastro(indice) +
             ManterArma(indice) + ManterCombustivel(indice);
    }
    // An item with nothing to add returns before the leading "\r" is put on.
    // ManterDescricaoProduto then receives an empty string and adds no line.
    if (Trim(r).empty())
        return r;
    std::vector<std::string> pedacos = DividirEstrito(r);
    for (std::string& pedaco : pedacos)
        pedaco = Trim(pedaco);
    // Pieces "A" and "B" come out as "\rA\r\nB": the leading break sets the text off from the
    // product name, and the outer Trim drops blanks around the whole.
    return "\r" + Trim(JoinStrings(pedacos, "\r\n"));
}

// Trimming infAdProd removes the break that ManterInfAdProd put in front, so exactly one "\r" is
// added between name and details.
std::string TIpeNFeFRClass::ManterDescricaoProduto(const std::string& xProd,
                                                   const std::string& infAdProd) const {
    std::string texto = Trim(xProd);
    if (!infAdProd.empty())
        texto += "\r" + Trim(infAdProd);
    return texto;
}

// Gives an empty string when the item has no tax total or the display is off. For a tax of 30 on a
// product of 100 the text shows 30%.
std::string TIpeNFeFRClass::ManterValorAproxTributos(int indice) const {
    const TDetCollectionItem& det = FNFe->Det[indice];
    const double vTotTrib = det.Imposto.vTotTrib.ToDouble();
    if (vTotTrib == 0 || !FExibirTotalTributosItem)
        return std::string();
    const TProd& p = det.Prod;
    double base = p.vProd.ToDouble();
    // Under ptValorNF the item's share of the note total is the base, so charges are added to the
    // product value. With 20 of freight in the example above, the base is 120 and the percentage
    // 25.
    if (FTributosPercentual == ptValorNF)
        base += p.vFrete.ToDouble() + p.vOutro.ToDouble() + p.vSeg.ToDouble() +
                det.Imposto.IPI.vIPI.ToDouble() + det.Imposto.ICMS.vICMSST.ToDouble();
    // Without a base there is no percentage to show; 0 is printed.
    const double percentual = base != 0 ? vTotTrib * 100 / base : 0;
    const TFormatSettings& s = FormatSettings();
    return "Val Aprox Tributos: " + s.CurrencyString + " " + FormatFloat(",0.00", vTotTrib, s) +
           " (" + FormatFloat(",0.00", percentual, s) + "%)";
}

// The chassis number decides whether the item counts as a vehicle; without it nothing is printed,
// even if other vehicle fields are filled. The block opens with the separator to part it from the
// text before, and closes with ";" whichever separator is in use.
std::string TIpeNFeFRClass::ManterVeiculoProduto(int indice) const {
    const TveicProd& v = FNFe->Det[indice].Prod.veicProd;
    if (v.chassi.empty())
        return std::string();
    const std::string& s = fsQuebraLinha;
    return s + Rotulo("TIPO DE OPERAÇÃO: ", TipoOperacaoVeiculoParaDescricao(v.tpOP), s) +
           Rotulo("CHASSI: ", v.chassi, s) + Rotulo("CÓDIGO DA COR: ", v.cCor, s) +
           Rotulo("NOME DA COR: ", v.xCor, s) + Rotulo("POTÊNCIA DO MOTOR: ", v.pot, s) +
           Rotulo("CILINDRADAS: ", v.Cilin, s) + Rotulo("PESO LÍQUIDO: ", v.pesoL, s) +
           Rotulo("PESO BRUTO: ", v.pesoB, s) + Rotulo("NÚMERO DE SÉRIE: ", v.nSerie, s) +
           Rotulo("COMBUSTÍVEL: ", CombustivelVeiculoParaDescricao(v.tpComb), s) +
           Rotulo("NÚMERO DO MOTOR: ", v.nMotor, s) + Rotulo("CAP. MÁX. TRAÇÃO: ", v.CMT, s) +
           Rotulo("DISTÂNCIA ENTRE EIXOS: ", v.dist, s) +
           Rotulo("ANO DO MODELO: ", IntToStr(v.anoMod), s) +
           Rotulo("ANO DE FABRICAÇÃO: ", IntToStr(v.anoFab), s) +
           Rotulo("TIPO DE PINTURA: ", v.tpPint, s) +
           Rotulo("TIPO DE VEÍCULO: ", TipoVeiculoParaDescricao(v.tpVeic), s) +
           Rotulo("ESPÉCIE DO VEÍCULO: ", EspecieVeiculoParaDescricao(v.espVeic), s) +
           Rotulo("VIN (CHASSI): ", CondicaoVINParaDescricao(v.VIN), s) +
           Rotulo("CONDIÇÃO DO VEÍCULO: ", CondicaoVeiculoParaDescricao(v.condVeic), s) +
           Rotulo("CÓDIGO MARCA MODELO: ", v.cMod, s) +
           Rotulo("CÓDIGO COR DENATRAN: ", CorDENATRANParaDescricao(v.cCorDENATRAN), s) +
           Rotulo("CAP.MÁXIMA DE LOTAÇÃO: ", IntToStr(v.lota), s) +
           Rotulo("RESTRIÇÃO: ", RestricaoVeiculoParaDescricao(v.tpRest), ";");
}

// Writes one entry per medicine, after a single opening separator. What an entry holds depends on
// the layout version of the note.
std::string TIpeNFeFRClass::ManterMedicamentos(int indice) const {
    const TmedCollection& meds = FNFe->Det[indice].Prod.med;
    if (meds.Count() == 0)
        return std::string();
    const std::string& s = fsQuebraLinha;
    std::string texto = s;
    for (int i = 0; i < meds.Count(); ++i) {
        const TmedCollectionItem& m = meds[i];
        // From layout 4.0 on, an entry carries the ANVISA code only; lot, quantity and dates are
        // printed from the rastro list by ManterRastro. Earlier layouts have them in the medicine
        // group itself.
        if (FNFe->infNFe.Versao() >= 4.0)
            texto += Rotulo("C.P. ANVISA ", m.cProdANVISA, s);
        else
            texto += Rotulo("LOTE: ", m.nLote, s) +
                     Rotulo("QTD: ", Mascara(",0.00", m.qLote.ToDouble()), s) +
                     Rotulo("FAB: ", DataCurta(m.dFab), s) + Rotulo("VAL: ", DataCurta(m.dVal), s);
        // A zero maximum price is left out instead of being printed as 0,00.
        if (m.vPMC.ToDouble() > 0)
            texto += "PMC: " + Mascara(",0.00", m.vPMC.ToDouble()) + ";";
    }
    return texto;
}

// Depends only on the item having lots, not on the layout version or the kind of product. Each lot
// closes with ";" even when the separator is " - ", which keeps one lot apart from the next.
std::string TIpeNFeFRClass::ManterRastro(int indice) const {
    const TrastroCollection& rastros = FNFe->Det[indice].Prod.rastro;
    if (rastros.Count() == 0)
        return std::string();
    const std::string& s = fsQuebraLinha;
    std::string texto = s;
    for (int i = 0; i < rastros.Count(); ++i) {
        const TrastroCollectionItem& r = rastros[i];
        texto += Rotulo("LOTE: ", r.nLote, s) +
                 Rotulo("QTD: ", Mascara(",0.00", r.qLote.ToDouble()), s) +
                 Rotulo("FAB: ", DataCurta(r.dFab), s) + Rotulo("VAL: ", DataCurta(r.dVal), s) +
                 "C.AGREGAÇÃO: " + r.cAgreg + ";";
    }
    return texto;
}

// Needs both the FImprimirDadosArma option and at least one weapon. As with lots, every weapon
// closes with ";" so that entries stay apart.
std::string TIpeNFeFRClass::ManterArma(int indice) const {
    const TarmaCollection& armas = FNFe->Det[indice].Prod.arma;
    if (!FImprimirDadosArma || armas.Count() == 0)
        return std::string();
    const std::string& s = fsQuebraLinha;
    std::string texto = s;
    for (int i = 0; i < armas.Count(); ++i) {
        const TarmaCollectionItem& a = armas[i];
        texto += Rotulo("TIPO DE ARMA: ", TipoArmaParaDescricao(a.tpArma), s) +
                 Rotulo("No. SÉRIE ARMA: ", a.nSerie, s) + Rotulo("No. SÉRIE CANO: ", a.nCano, s) +
                 "DESCRIÇÃO ARMA: " + a.descr + ";";
    }
    return texto;
}

// A positive ANP product code marks the item as fuel. The consumption state is printed for every
// fuel, while CODIF, temperature quantity, CIDE and pump readings appear only when filled.
std::string TIpeNFeFRClass::ManterCombustivel(int indice) const {
    const TComb& c = FNFe->Det[indice].Prod.comb;
    if (c.cProdANP <= 0)
        return std::string();
    const std::string& s = fsQuebraLinha;
    // Figures in this method are formatted with these settings, so decimal and thousands signs
    // follow FormatSettings().
    const TFormatSettings& sistema = FormatSettings();
    std::string texto = s + Rotulo("CÓD. PRODUTO ANP: ", IntToStr(c.cProdANP), s);
    if (!c.CODIF.empty())
        texto += Rotulo("AUTORIZAÇÃO/CODIF: ", c.CODIF, s);
    if (c.qTemp.ToDouble() > 0)
        texto += Rotulo("QTD. FATURADA TEMP. AMBIENTE: ",
                        FormatFloat("###,##0.0000", c.qTemp.ToDouble(), sistema), s);
    texto += Rotulo("UF DE CONSUMO: ", c.UFcons, s);
    // The CIDE base decides for the whole group: without it, rate and value are skipped too.
    if (c.CIDE.qBCProd.ToDouble() > 0)
        texto += Rotulo("BASE DE CÁLCULO CIDE: ",
                        FormatFloat("###,##0.0000", c.CIDE.qBCProd.ToDouble(), sistema), s) +
                 Rotulo("ALÍQUOTA CIDE: ",
                        FormatFloat("###,##0.0000", c.CIDE.vAliqProd.ToDouble(), sistema), s) +
                 "VALOR CIDE: " + FormatFloat("###,##0.00", c.CIDE.vCIDE.ToDouble(), sistema);
    // The nozzle number decides for the pump readings. The pump number is optional within the
    // group, but tank and both readings are printed whenever there is a nozzle.
    if (c.encerrante.nBico > 0) {
        texto += Rotulo("ENCERRANTE", "", s) + Rotulo("BICO: ", IntToStr(c.encerrante.nBico), s);
        if (c.encerrante.nBomba > 0)
            texto += Rotulo("BOMBA: ", IntToStr(c.encerrante.nBomba), s);
        texto += Rotulo("TANQUE: ", IntToStr(c.encerrante.nTanque), s) +
                 Rotulo("NO INÍCIO: ",
                        FormatFloat("###,##0.000", c.encerrante.vEncIni.ToDouble(), sistema), s) +
                 Rotulo("NO FINAL: ",
                        FormatFloat("###,##0.000", c.encerrante.vEncFin.ToDouble(), sistema), s);
    }
    return texto;
}

// Loads one row per item. Parametros is loaded first if still empty and moved to its first row,
// because the two mask methods read whatever row is current.
void TIpeNFeFRClass::CarregaDadosProdutos() {
    TMemTable& parametros = *DataSet("Parametros");
    if (parametros.IsEmpty())
        CarregaParametros();
    parametros.First();
    TMemTable& t = Tabela("DadosProdutos");
    // Model 65 is the consumer note (NFC-e). Unless the detailed print is asked for, it gets no
    // item rows, but the table has already been obtained above.
    if (FNFe->Ide.modelo == 65 && !FDetalhado)
        return;
    const TIpeNFeDANFEClass& danfe = *FDANFEClassOwner;
    // The masks do not depend on the item, so they are read once before the loop.
    const std::string mascaraQuantidade = MascaraQuantidadeItem();
    const std::string mascaraValorUnitario = MascaraValorUnitarioItem();
    for (int i = 0; i < FNFe->Det.Count(); ++i) {
        const TDetCollectionItem& det = FNFe->Det[i];
        const TProd& p = det.Prod;
        const TICMS& icms = det.Imposto.ICMS;
        const double vProd = p.vProd.ToDouble();
        const double vDesc = p.vDesc.ToDouble();
        t.Append();
        Texto(t, "ChaveNFe", FNFe->infNFe.ID);
        Texto(t, "CProd", danfe.ManterCodigo(p.cEAN, p.cProd));
        Texto(t, "cEAN", p.cEAN);
        Texto(t, "XProd", StringReplaceAll(p.xProd, ";", "\r"));
        Texto(t, "VProd", ManterVProd(vDesc, vProd));
        Texto(t, "VTotTrib", ManterVTotTribItem(det.Imposto.vTotTrib.ToDouble()));
        Texto(t, "infAdProd", ManterInfAdProd(i, det.infAdProd));
        // XProd and infAdProd are read back from the row, so both must be filled before this line.
        // The description thus repeats the line breaks already put in place of ";" in the name.
        Texto(t, "DescricaoProduto",
              ManterDescricaoProduto(t.FieldByName("XProd").AsString(),
                                     t.FieldByName("infAdProd").AsString()));
        Texto(t, "NCM", p.NCM);
        Texto(t, "EXTIPI", p.EXTIPI);
        Texto(t, "CFOP", p.CFOP);
        Texto(t, "UCom", p.uCom);
        Texto(t, "cEANTrib", p.cEANTrib);
        Texto(t, "UTrib", p.uTrib);
        Texto(t, "genero", "");
        Numero(t, "QCom", p.qCom.ToDouble());
        Numero(t, "VUnCom", p.vUnCom);
        Numero(t, "QTrib", p.qTrib.ToDouble());
        Numero(t, "vUnTrib", p.vUnTrib);
        Texto(t, "vFrete", Dinheiro(p.vFrete.ToDouble()));
        Texto(t, "vSeg", Dinheiro(p.vSeg.ToDouble()));
        Texto(t, "vOutro", Dinheiro(p.vOutro.ToDouble()));
        // Holds a percentage instead of an amount when ImprimirDescPorc is set, so its meaning
        // follows that option.
        Texto(t, "vDesc", Dinheiro(ManterVDesc(p.qCom.ToDouble(), p.vUnCom, vDesc)));
        Texto(t, "ORIGEM", OrigemMercadoriaParaCodigo(icms.orig));
        Texto(t, "CST", ManterCST(FNFe->Emit.CRT, icms.CSOSN, icms.CST));
        Texto(t, "vBC", Dinheiro(icms.vBC.ToDouble()));
        Texto(t, "pICMS", Dinheiro(icms.pICMS.ToDouble()));
        Texto(t, "vICMS", Dinheiro(icms.vICMS.ToDouble()));
        Texto(t, "vBcST", Dinheiro(icms.vBCST.ToDouble()));
        Texto(t, "vICMSST", Dinheiro(icms.vICMSST.ToDouble()));
        Texto(t, "vIPI", Dinheiro(det.Imposto.IPI.vIPI.ToDouble()));
        Texto(t, "pIPI", Dinheiro(det.Imposto.IPI.pIPI.ToDouble()));
        Texto(t, "vISSQN", Dinheiro(det.Imposto.ISSQN.vISSQN.ToDouble()));
        Texto(t, "vBcISSQN", Dinheiro(det.Imposto.ISSQN.vBC.ToDouble()));
        // Takes the discount off whatever ImprimirTotalLiquido says, unlike VProd. It uses the raw
        // amount, not the value written to the vDesc column.
        Texto(t, "Valorliquido", Dinheiro(vProd - vDesc));
        Texto(t, "ValorAcrescimos", Dinheiro(vProd + p.vOutro.ToDouble()));

        // These values come from the row being filled, so this block must stay after the
        // assignments above and before Post.
        const std::string uCom = t.FieldByName("UCom").AsString();
        const std::string uTrib = t.FieldByName("UTrib").AsString();
        const double qCom = t.FieldByName("QCom").AsFloat();
        const double vUnCom = t.FieldByName("VUnCom").AsFloat();
        const double qTrib = t.FieldByName("QTrib").AsFloat();
        const double vUnTrib = t.FieldByName("vUnTrib").AsFloat();
        // Chooses what the printed unit, quantity and price columns show. Under
        // iuComercialETributavel, "CX" and "UN" are combined by the danfe methods, without the
        // masks read above. If both units are "UN", the test fails and the commercial values are
        // printed alone.
        if (FImprimirUnQtVlComercial == iuTributavel) {
            Texto(t, "Unidade", uTrib);
            Texto(t, "Quantidade", Mascara(mascaraQuantidade, qTrib));
            Texto(t, "ValorUnitario", Mascara(mascaraValorUnitario, vUnTrib));
        } else if (FImprimirUnQtVlComercial == iuComercialETributavel && uCom != uTrib) {
            Texto(t, "Unidade", danfe.ManterUnidades(uCom, uTrib));
            Texto(t, "Quantidade", danfe.ManterQuantidades(qCom, qTrib));
            Texto(t, "ValorUnitario", danfe.ManterValoresUnitarios(vUnCom, vUnTrib));
        } else {
            Texto(t, "Unidade", uCom);
            Texto(t, "Quantidade", Mascara(mascaraQuantidade, qCom));
            Texto(t, "ValorUnitario", Mascara(mascaraValorUnitario, vUnCom));
        }
        t.Post();
    }
}
