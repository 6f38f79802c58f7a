#include "nfNFeR.h"

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

#include <cmath>
#include <cstring>

namespace {

std::string S(TLeitor& l, std::string_view tag) {
    return l.rCampoStr(tag);
}
std::string E(TLeitor& l, std::string_view tag) {
    return l.rCampoEsp(tag);
}
int I(TLeitor& l, std::string_view tag) {
    return l.rCampoInt(tag);
}
Currency D(TLeitor& l, std::string_view tag) {
    return l.rCampoCur(tag);
}
double Dbl(TLeitor& l, std::string_view tag) {
    return l.rCampoDbl(tag);
}
TDateTime Dt(TLeitor& l, std::string_view tag) {
    return l.rCampoData(tcDat, tag);
}
TDateTime DH(TLeitor& l, std::string_view tag) {
    return l.rCampoData(tcDatHor, tag);
}

bool Presente(std::string_view grupo) {
    return !grupo.empty();
}

// A number held as a double, written as the layout writes a code ("1", not "1.0").
std::string TextoDoNumero(double valor) {
    // Whole numbers below 10^15 print as their digits; "-0" is left to the general form.
    if (valor == std::floor(valor) && std::fabs(valor) < 1e15 && !std::signbit(valor))
        return std::to_string(static_cast<int64_t>(valor));
    return FloatToStr(valor, TFormatSettings::Invariant());
}

void RemoverCRLF(std::string& texto) {
    size_t escrito = texto.find("\r\n");
    if (escrito == std::string::npos)
        return;
    for (size_t i = escrito; i < texto.size(); ++i) {
        if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') {
            ++i;
            continue;
        }
        texto[escrito++] = texto[i];
    }
    texto.resize(escrito);
}

void RemoverPrimeira(std::string& texto, std::string_view parte) {
    const size_t p = texto.find(parte);
    if (p != std::string::npos)
        texto.erase(p, parte.size());
}

} // namespace

template <typename T>
T TNFeR::Codigo(T (*conversao)(bool&, const std::string&), const std::string& codigo) {
    static_assert(sizeof(T) == 1);
    std::string chave(reinterpret_cast<const char*>(&conversao), sizeof conversao);
    chave += codigo;
    const auto achado = FCodigos.find(chave);
    if (achado != FCodigos.end())
        return static_cast<T>(achado->second);
    bool ok = false;
    const T valor = conversao(ok, codigo);
    FCodigos.emplace(std::move(chave), static_cast<uint8_t>(valor));
    return valor;
}

template <typename T>
T TNFeR::C(TLeitor& l, std::string_view tag, T (*conversao)(bool&, const std::string&)) {
    return Codigo(conversao, l.rCampoStr(tag));
}

template <typename T>
T TNFeR::IC(TLeitor& l, std::string_view tag, T (*conversao)(bool&, const std::string&)) {
    return Codigo(conversao, std::to_string(l.rCampoInt(tag)));
}

TNFeR::TNFeR(TNFe& AOwner) : FLeitor(std::make_unique<TLeitor>()), FNFe(AOwner) {}

bool TNFeR::LerXml() {
    TLeitor& l = *FLeitor;
    l.SetGrupoArquivo();
    FAspas = l.Arquivo().find("versao=\"") != std::string::npos ? '"' : '\'';

    FNFe.infNFe.ID = l.rAtributo("Id=", "infNFe");
    if (OnlyDigits(FNFe.infNFe.ID).empty())
        throw Exception("Não encontrei o atributo: Id");
    std::string versao = Trim(l.rAtributo("versao=", "infNFe"));
    for (char& c : versao)
        if (c == ',')
            c = '.';
    const double numero = StrToFloatDef(versao, -1, TFormatSettings::Invariant());
    if (numero == -1)
        throw Exception("Não encontrei o atributo: versao");
    FNFe.infNFe.SetVersao(numero);
    FVersao = FNFe.infNFe.Versao();

    LerIdentificacao();
    LerEmitente();
    LerAvulsa();
    LerDestinatario();
    LerLocal(FNFe.Retirada, "retirada");
    LerLocal(FNFe.Entrega, "entrega");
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
    if (!Presente(l.rExtraiView(1, "ide")))
        return;
    TIde& ide = FNFe.Ide;
    ide.cUF = I(l, "cUF");
    ide.cNF = I(l, "cNF");
    if (ide.cNF == 0)
        ide.cNF = -2;
    ide.natOp = S(l, "natOp");
    ide.indPag = C(l, "indPag", CodigoParaIndicadorPagamento);
    ide.modelo = I(l, "mod");
    ide.serie = I(l, "serie");
    ide.nNF = I(l, "nNF");
    if (FVersao >= 3.0) {
        ide.dEmi = DH(l, "dhEmi");
        ide.dSaiEnt = DH(l, "dhSaiEnt");
    } else {
        ide.dEmi = Dt(l, "dEmi");
        ide.dSaiEnt = Dt(l, "dSaiEnt");
        ide.hSaiEnt = l.rCampoData(tcHor, "hSaiEnt");
    }
    ide.tpNF = C(l, "tpNF", CodigoParaTipoNF);
    if (FVersao >= 3.0)
        ide.idDest = C(l, "idDest", CodigoParaDestinoOperacao);
    ide.cMunFG = I(l, "cMunFG");
    ide.tpImp = C(l, "tpImp", CodigoParaTipoImpressao);
    ide.tpEmis = C(l, "tpEmis", CodigoParaTipoEmissao);
    ide.cDV = I(l, "cDV");
    ide.tpAmb = C(l, "tpAmb", CodigoParaTipoAmbiente);
    ide.finNFe = C(l, "finNFe", CodigoParaFinalidadeNFe);
    if (FVersao >= 3.0) {
        ide.indFinal = C(l, "indFinal", CodigoParaConsumidorFinal);
        ide.indPres = C(l, "indPres", CodigoParaPresencaComprador);
    }
    ide.procEmi = C(l, "procEmi", CodigoParaProcessoEmissao);
    ide.verProc = S(l, "verProc");
    ide.dhCont = DH(l, "dhCont");
    ide.xJust = S(l, "xJust");
    LerReferenciados();
}

void TNFeR::LerReferenciados() {
    TLeitor& l = *FLeitor;
    l.rExtraiView(1, "ide");
    FNFe.Ide.NFref.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "NFref", "", n)); ++n) {
        TNFrefCollectionItem& ref = FNFe.Ide.NFref.Add();
        ref.refNFe = E(l, "refNFe");
        if (!Trim(E(l, "refNF")).empty()) {
            ref.RefNF.cUF = I(l, "cUF");
            ref.RefNF.AAMM = E(l, "AAMM");
            ref.RefNF.CNPJ = E(l, "CNPJ");
            ref.RefNF.modelo = I(l, "mod");
            ref.RefNF.serie = I(l, "serie");
            ref.RefNF.nNF = I(l, "nNF");
        }
        if (!Trim(E(l, "refNFP")).empty()) {
            ref.RefNFP.cUF = I(l, "cUF");
            ref.RefNFP.AAMM = E(l, "AAMM");
            ref.RefNFP.CNPJCPF = l.rCampoCNPJCPF();
            ref.RefNFP.IE = E(l, "IE");
            ref.RefNFP.modelo = std::to_string(I(l, "mod"));
            ref.RefNFP.serie = I(l, "serie");
            ref.RefNFP.nNF = I(l, "nNF");
        }
        ref.refCTe = E(l, "refCTe");
        ref.RefECF.modelo = C(l, "mod", CodigoParaECFModRef);
        ref.RefECF.nECF = S(l, "nECF");
        ref.RefECF.nCOO = S(l, "nCOO");
    }
}

void TNFeR::LerEndereco(TEndereco& endereco) {
    TLeitor& l = *FLeitor;
    endereco.xLgr = S(l, "xLgr");
    endereco.nro = S(l, "nro");
    endereco.xCpl = S(l, "xCpl");
    endereco.xBairro = S(l, "xBairro");
    endereco.cMun = I(l, "cMun");
    endereco.xMun = S(l, "xMun");
    endereco.UF = S(l, "UF");
    endereco.CEP = I(l, "CEP");
    endereco.cPais = I(l, "cPais");
    if (endereco.cPais == 0)
        endereco.cPais = 1058;
    endereco.xPais = S(l, "xPais");
    if (endereco.xPais.empty())
        endereco.xPais = "BRASIL";
    endereco.fone = S(l, "fone");
}

void TNFeR::LerEmitente() {
    TLeitor& l = *FLeitor;
    TEmit& emit = FNFe.Emit;
    if (Presente(l.rExtraiView(1, "emit"))) {
        emit.CNPJCPF = l.rCampoCNPJCPF();
        emit.xNome = S(l, "xNome");
        emit.xFant = S(l, "xFant");
        emit.IE = S(l, "IE");
        emit.IEST = S(l, "IEST");
        emit.IM = S(l, "IM");
        emit.CNAE = S(l, "CNAE");
        emit.CRT = C(l, "CRT", CodigoParaCRT);
    }
    if (Presente(l.rExtraiView(1, "emit")) && Presente(l.rExtraiView(2, "enderEmit")))
        LerEndereco(emit.EnderEmit);
}

void TNFeR::LerAvulsa() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "avulsa")))
        return;
    TAvulsa& avulsa = FNFe.Avulsa;
    avulsa.CNPJ = S(l, "CNPJ");
    avulsa.xOrgao = S(l, "xOrgao");
    avulsa.matr = S(l, "matr");
    avulsa.xAgente = S(l, "xAgente");
    avulsa.fone = S(l, "fone");
    avulsa.UF = S(l, "UF");
    avulsa.nDAR = S(l, "nDAR");
    avulsa.dEmi = Dt(l, "dEmi");
    avulsa.vDAR = D(l, "vDAR");
    avulsa.repEmi = S(l, "repEmi");
    avulsa.dPag = Dt(l, "dPag");
}

void TNFeR::LerDestinatario() {
    TLeitor& l = *FLeitor;
    TDest& dest = FNFe.Dest;
    if (Presente(l.rExtraiView(1, "dest"))) {
        dest.CNPJCPF = l.rCampoCNPJCPF();
        if (FVersao >= 3.0)
            dest.idEstrangeiro = S(l, "idEstrangeiro");
        dest.xNome = S(l, "xNome");
        if (FVersao >= 3.0)
            dest.indIEDest = C(l, "indIEDest", CodigoParaIndicadorIEDest);
        dest.IE = S(l, "IE");
        dest.ISUF = S(l, "ISUF");
        if (FVersao >= 3.0)
            dest.IM = S(l, "IM");
        dest.Email = S(l, "email");
    } else {
        dest.indIEDest = inNaoContribuinte;
    }
    if (Presente(l.rExtraiView(1, "dest")) && Presente(l.rExtraiView(2, "enderDest")))
        LerEndereco(dest.EnderDest);
}

void TNFeR::LerLocal(TLocal& local, std::string_view grupo) {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, grupo)))
        return;
    local.CNPJCPF = l.rCampoCNPJCPF();
    local.xLgr = S(l, "xLgr");
    local.nro = S(l, "nro");
    local.xCpl = S(l, "xCpl");
    local.xBairro = S(l, "xBairro");
    local.cMun = I(l, "cMun");
    local.xMun = S(l, "xMun");
    local.UF = S(l, "UF");
}

void TNFeR::LerAutXML() {
    TLeitor& l = *FLeitor;
    FNFe.autXML.Clear();
    for (int n = 1; Presente(l.rExtraiView(1, "autXML", "", n)); ++n)
        FNFe.autXML.Add().CNPJCPF = l.rCampoCNPJCPF();
}

// Items ------------------------------------------------------------------------------------

void TNFeR::LerItens() {
    static constexpr std::string_view InicioItem = "<det nItem=";
    static constexpr std::string_view FimItem = "</det>";
    const std::string& arquivo = FLeitor->Arquivo();
    FNFe.Det.Clear();

    const size_t inicioBloco = arquivo.find(InicioItem);
    const size_t fimBloco = arquivo.find("<total");
    if (inicioBloco == std::string::npos || fimBloco == std::string::npos ||
        fimBloco <= inicioBloco)
        return;
    // Without CR LF pairs the items are read in place, through the document's own tag index;
    // with them, each item is read from a copy of the block without them.
    std::string_view bloco(arquivo.data() + inicioBloco, fimBloco - inicioBloco);
    std::string semCRLF;
    const bool emCopia = bloco.find("\r\n") != std::string_view::npos;
    if (emCopia) {
        semCRLF.assign(bloco);
        RemoverCRLF(semCRLF);
        bloco = semCRLF;
    }

    TLeitor item;
    size_t cursor = 0;
    while (true) {
        const size_t inicio = ProcurarTexto(bloco, InicioItem, cursor);
        const size_t fim = ProcurarTexto(bloco, FimItem, cursor);
        if (inicio == std::string_view::npos || fim == std::string_view::npos || fim < inicio)
            break;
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

        const size_t p = std::min(atual.find("nItem=") + 7, atual.size());
        const size_t q = atual.find(FAspas, p);
        const int nItem = StrToInt(
            std::string(atual.substr(p, q == std::string_view::npos ? atual.npos : q - p)));

        const std::string tag =
            "det nItem=" + std::string(1, FAspas) + std::to_string(nItem) + std::string(1, FAspas);
        item.rExtraiView(1, tag, "det");
        TDetCollectionItem& det = FNFe.Det.Add();
        det.Prod.nItem = nItem;
        det.infAdProd = S(item, "infAdProd");
        LerItem(item, det);
    }
}

void TNFeR::LerItem(TLeitor& l, TDetCollectionItem& det) {
    LerProduto(l, det.Prod);
    LerImpostos(l, det.Imposto);
    if (Presente(l.rExtraiView(2, "impostoDevol"))) {
        det.pDevol = D(l, "pDevol");
        if (Presente(l.rExtraiView(3, "IPI")))
            det.vIPIDevol = D(l, "vIPIDevol");
    }
}

void TNFeR::LerProduto(TLeitor& l, TProd& prod) {
    l.rExtraiView(2, "prod");
    prod.cProd = S(l, "cProd");
    prod.cEAN = S(l, "cEAN");
    prod.xProd = S(l, "xProd");
    prod.NCM = S(l, "NCM");
    prod.CEST = S(l, "CEST");
    if (FVersao >= 4.0) {
        prod.indEscala = C(l, "indEscala", CodigoParaIndicadorEscala);
        prod.CNPJFab = S(l, "CNPJFab");
        prod.cBenef = S(l, "cBenef");
    }
    prod.EXTIPI = S(l, "EXTIPI");
    prod.CFOP = E(l, "CFOP");
    prod.uCom = S(l, "uCom");
    prod.qCom = D(l, "qCom");
    prod.vUnCom = Dbl(l, "vUnCom");
    prod.vProd = D(l, "vProd");
    prod.cEANTrib = S(l, "cEANTrib");
    prod.uTrib = S(l, "uTrib");
    prod.qTrib = D(l, "qTrib");
    prod.vUnTrib = Dbl(l, "vUnTrib");
    prod.vFrete = D(l, "vFrete");
    prod.vSeg = D(l, "vSeg");
    prod.vDesc = D(l, "vDesc");
    prod.vOutro = D(l, "vOutro");
    prod.IndTot = Codigo(CodigoParaIndicadorTotal, TextoDoNumero(Dbl(l, "indTot")));
    prod.xPed = S(l, "xPed");
    prod.nItemPed = S(l, "nItemPed");
    prod.nRECOPI = S(l, "nRECOPI");
    prod.nFCI = S(l, "nFCI");

    prod.NVE.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "NVE", "", n)); ++n)
        prod.NVE.Add().NVE = S(l, "NVE");

    prod.DI.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "DI", "", n)); ++n) {
        TDICollectionItem& di = prod.DI.Add();
        di.nDi = S(l, "nDI");
        di.dDi = Dt(l, "dDI");
        di.xLocDesemb = S(l, "xLocDesemb");
        di.UFDesemb = S(l, "UFDesemb");
        di.dDesemb = Dt(l, "dDesemb");
        di.tpViaTransp = IC(l, "tpViaTransp", CodigoParaTipoViaTransp);
        di.vAFRMM = D(l, "vAFRMM");
        di.tpIntermedio = IC(l, "tpIntermedio", CodigoParaTipoIntermedio);
        di.CNPJ = l.rCampoCNPJCPF();
        di.UFTerceiro = S(l, "UFTerceiro");
        di.cExportador = S(l, "cExportador");
        di.adi.Clear();
        for (int a = 1; Presente(l.rExtraiView(4, "adi", "", a)); ++a) {
            TAdiCollectionItem& adi = di.adi.Add();
            adi.nAdicao = I(l, "nAdicao");
            adi.nSeqAdi = I(l, "nSeqAdic");
            adi.cFabricante = S(l, "cFabricante");
            adi.vDescDI = D(l, "vDescDI");
            adi.nDraw = S(l, "nDraw");
        }
    }

    prod.detExport.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "detExport", "", n)); ++n) {
        TdetExportCollectionItem& exportacao = prod.detExport.Add();
        exportacao.nDraw = S(l, "nDraw");
        l.rExtraiView(4, "exportInd");
        exportacao.nRE = S(l, "nRE");
        exportacao.chNFe = S(l, "chNFe");
        exportacao.qExport = D(l, "qExport");
    }

    prod.rastro.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "rastro", "", n)); ++n) {
        TrastroCollectionItem& rastro = prod.rastro.Add();
        rastro.nLote = S(l, "nLote");
        rastro.qLote = D(l, "qLote");
        rastro.dFab = Dt(l, "dFab");
        rastro.dVal = Dt(l, "dVal");
        rastro.cAgreg = S(l, "cAgreg");
    }

    if (Presente(l.rExtraiView(3, "veicProd"))) {
        TveicProd& v = prod.veicProd;
        v.tpOP = C(l, "tpOp", CodigoParaTipoOperacaoVeiculo);
        v.chassi = S(l, "chassi");
        v.cCor = S(l, "cCor");
        v.xCor = S(l, "xCor");
        v.pot = S(l, "pot");
        v.Cilin = S(l, "cilin");
        v.pesoL = S(l, "pesoL");
        v.pesoB = S(l, "pesoB");
        v.nSerie = S(l, "nSerie");
        v.tpComb = S(l, "tpComb");
        v.nMotor = S(l, "nMotor");
        v.CMT = S(l, "CMT");
        v.dist = S(l, "dist");
        v.anoMod = I(l, "anoMod");
        v.anoFab = I(l, "anoFab");
        v.tpPint = S(l, "tpPint");
        v.tpVeic = I(l, "tpVeic");
        v.espVeic = I(l, "espVeic");
        v.VIN = S(l, "VIN");
        v.condVeic = C(l, "condVeic", CodigoParaCondicaoVeiculo);
        v.cMod = S(l, "cMod");
        v.cCorDENATRAN = S(l, "cCorDENATRAN");
        v.lota = I(l, "lota");
        v.tpRest = I(l, "tpRest");
    }

    prod.med.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "med", "", n)); ++n) {
        TmedCollectionItem& med = prod.med.Add();
        med.cProdANVISA = S(l, "cProdANVISA");
        med.nLote = S(l, "nLote");
        med.qLote = D(l, "qLote");
        med.dFab = Dt(l, "dFab");
        med.dVal = Dt(l, "dVal");
        med.vPMC = D(l, "vPMC");
    }

    prod.arma.Clear();
    for (int n = 1; Presente(l.rExtraiView(3, "arma", "", n)); ++n) {
        TarmaCollectionItem& arma = prod.arma.Add();
        arma.tpArma = C(l, "tpArma", CodigoParaTipoArma);
        arma.nSerie = S(l, "nSerie");
        arma.nCano = S(l, "nCano");
        arma.descr = S(l, "descr");
    }

    if (Presente(l.rExtraiView(3, "comb"))) {
        TComb& comb = prod.comb;
        comb.cProdANP = I(l, "cProdANP");
        comb.pMixGN = D(l, "pMixGN");
        comb.descANP = S(l, "descANP");
        comb.pGLP = D(l, "pGLP");
        comb.pGNn = D(l, "pGNn");
        comb.pGNi = D(l, "pGNi");
        comb.vPart = D(l, "vPart");
        comb.CODIF = E(l, "CODIF");
        comb.qTemp = D(l, "qTemp");
        comb.UFcons = S(l, "UFCons");
        comb.ICMSCons.UFcons = S(l, "UFCons");
        if (Presente(l.rExtraiView(4, "CIDE"))) {
            comb.CIDE.qBCProd = D(l, "qBCProd");
            comb.CIDE.vAliqProd = D(l, "vAliqProd");
            comb.CIDE.vCIDE = D(l, "vCIDE");
        }
        if (Presente(l.rExtraiView(4, "encerrante"))) {
            comb.encerrante.nBico = I(l, "nBico");
            comb.encerrante.nBomba = I(l, "nBomba");
            comb.encerrante.nTanque = I(l, "nTanque");
            comb.encerrante.vEncIni = D(l, "vEncIni");
            comb.encerrante.vEncFin = D(l, "vEncFin");
        }
        if (Presente(l.rExtraiView(4, "ICMSComb"))) {
            comb.ICMS.vBCICMS = D(l, "vBCICMS");
            comb.ICMS.vICMS = D(l, "vICMS");
            comb.ICMS.vBCICMSST = D(l, "vBCICMSST");
            comb.ICMS.vICMSST = D(l, "vICMSST");
        }
        if (Presente(l.rExtraiView(4, "ICMSInter"))) {
            comb.ICMSInter.vBCICMSSTDest = D(l, "vBCICMSSTDest");
            comb.ICMSInter.vICMSSTDest = D(l, "vICMSSTDest");
        }
        if (Presente(l.rExtraiView(4, "ICMSCons"))) {
            comb.ICMSCons.vBCICMSSTCons = D(l, "vBCICMSSTCons");
            comb.ICMSCons.vICMSSTCons = D(l, "vICMSSTCons");
            comb.ICMSCons.UFcons = S(l, "UFCons");
        }
    }
}

void TNFeR::LerImpostos(TLeitor& l, TImposto& imposto) {
    l.rExtraiView(2, "imposto");
    imposto.vTotTrib = D(l, "vTotTrib");

    if (Presente(l.rExtraiView(3, "ICMS"))) {
        TICMS& icms = imposto.ICMS;
        icms.orig = C(l, "orig", CodigoParaOrigemMercadoria);
        icms.CST = C(l, "CST", CodigoParaCSTICMS);
        icms.CSOSN = IC(l, "CSOSN", CodigoParaCSOSN);
        icms.modBC = C(l, "modBC", CodigoParaDeterminacaoBaseIcms);
        icms.pRedBC = D(l, "pRedBC");
        icms.vBC = D(l, "vBC");
        icms.pICMS = D(l, "pICMS");
        icms.vICMSOp = D(l, "vICMSOp");
        icms.pDif = D(l, "pDif");
        icms.vICMSDif = D(l, "vICMSDif");
        icms.vICMS = D(l, "vICMS");
        icms.vBCFCP = D(l, "vBCFCP");
        icms.pFCP = D(l, "pFCP");
        icms.vFCP = D(l, "vFCP");
        icms.modBCST = C(l, "modBCST", CodigoParaDeterminacaoBaseIcmsST);
        icms.pMVAST = D(l, "pMVAST");
        icms.pRedBCST = D(l, "pRedBCST");
        icms.vBCST = D(l, "vBCST");
        icms.pICMSST = D(l, "pICMSST");
        icms.vICMSST = D(l, "vICMSST");
        icms.vBCFCPST = D(l, "vBCFCPST");
        icms.pFCPST = D(l, "pFCPST");
        icms.vFCPST = D(l, "vFCPST");
        icms.UFST = S(l, "UFST");
        icms.pBCOp = D(l, "pBCOp");
        icms.vBCSTRet = D(l, "vBCSTRet");
        icms.vICMSSTRet = D(l, "vICMSSTRet");
        icms.vICMSDeson = D(l, "vICMSDeson");
        icms.vBCFCPSTRet = D(l, "vBCFCPSTRet");
        icms.pFCPSTRet = D(l, "pFCPSTRet");
        icms.vFCPSTRet = D(l, "vFCPSTRet");
        icms.pST = D(l, "pST");
        icms.motDesICMS = C(l, "motDesICMS", CodigoParaMotivoDesoneracaoICMS);
        icms.pCredSN = D(l, "pCredSN");
        icms.vCredICMSSN = D(l, "vCredICMSSN");
        icms.vBCSTDest = D(l, "vBCSTDest");
        icms.vICMSSTDest = D(l, "vICMSSTDest");
        icms.pRedBCEfet = D(l, "pRedBCEfet");
        icms.vBCEfet = D(l, "vBCEfet");
        icms.pICMSEfet = D(l, "pICMSEfet");
        icms.vICMSEfet = D(l, "vICMSEfet");
        if (Presente(l.rExtraiView(4, "ICMSPart"))) {
            if (icms.CST == cst10)
                icms.CST = cstPart10;
            else if (icms.CST == cst90)
                icms.CST = cstPart90;
        } else if (Presente(l.rExtraiView(4, "ICMSST"))) {
            if (icms.CST == cst41)
                icms.CST = cstRep41;
            else if (icms.CST == cst60)
                icms.CST = cstRep60;
        }
    }

    if (Presente(l.rExtraiView(3, "ICMSUFDest"))) {
        TICMSUFDest& uf = imposto.ICMSUFDest;
        uf.vBCUFDest = D(l, "vBCUFDest");
        uf.vBCFCPUFDest = D(l, "vBCFCPUFDest");
        uf.pFCPUFDest = D(l, "pFCPUFDest");
        uf.pICMSUFDest = D(l, "pICMSUFDest");
        uf.pICMSInter = D(l, "pICMSInter");
        uf.pICMSInterPart = D(l, "pICMSInterPart");
        uf.vFCPUFDest = D(l, "vFCPUFDest");
        uf.vICMSUFDest = D(l, "vICMSUFDest");
        uf.vICMSUFRemet = D(l, "vICMSUFRemet");
    }

    if (Presente(l.rExtraiView(3, "IPI"))) {
        TIPI& ipi = imposto.IPI;
        ipi.clEnq = S(l, "clEnq");
        ipi.CNPJProd = S(l, "CNPJProd");
        ipi.cSelo = S(l, "cSelo");
        ipi.qSelo = I(l, "qSelo");
        ipi.cEnq = S(l, "cEnq");
        if (FNFe.Ide.tpNF == tnEntrada)
            ipi.CST = ipi03;
        else if (FNFe.Ide.tpNF == tnSaida)
            ipi.CST = ipi53;
        if (Presente(l.rExtraiView(3, "IPITrib"))) {
            ipi.CST = C(l, "CST", CodigoParaCSTIPI);
            ipi.vBC = D(l, "vBC");
            ipi.qUnid = D(l, "qUnid");
            ipi.vUnid = D(l, "vUnid");
            ipi.pIPI = D(l, "pIPI");
            ipi.vIPI = D(l, "vIPI");
        }
        if (Presente(l.rExtraiView(3, "IPINT")))
            ipi.CST = C(l, "CST", CodigoParaCSTIPI);
    }

    if (Presente(l.rExtraiView(3, "II"))) {
        TII& ii = imposto.II;
        ii.vBc = D(l, "vBC");
        ii.vDespAdu = D(l, "vDespAdu");
        ii.vII = D(l, "vII");
        ii.vIOF = D(l, "vIOF");
    }

    if (Presente(l.rExtraiView(3, "PIS"))) {
        TPIS& pis = imposto.PIS;
        pis.CST = C(l, "CST", CodigoParaCSTPIS);
        pis.vBC = D(l, "vBC");
        pis.pPIS = D(l, "pPIS");
        pis.vPIS = D(l, "vPIS");
        pis.qBCProd = D(l, "qBCProd");
        pis.vAliqProd = D(l, "vAliqProd");
    }

    if (Presente(l.rExtraiView(3, "PISST"))) {
        TPISST& pisst = imposto.PISST;
        pisst.vBc = D(l, "vBC");
        pisst.pPis = D(l, "pPIS");
        pisst.qBCProd = D(l, "qBCProd");
        pisst.vAliqProd = D(l, "vAliqProd");
        pisst.vPIS = D(l, "vPIS");
    }

    if (Presente(l.rExtraiView(3, "COFINS"))) {
        TCOFINS& cofins = imposto.COFINS;
        cofins.CST = C(l, "CST", CodigoParaCSTCOFINS);
        cofins.vBC = D(l, "vBC");
        cofins.pCOFINS = D(l, "pCOFINS");
        cofins.qBCProd = D(l, "qBCProd");
        cofins.vAliqProd = D(l, "vAliqProd");
        cofins.vCOFINS = D(l, "vCOFINS");
    }

    if (Presente(l.rExtraiView(3, "COFINSST"))) {
        TCOFINSST& cofinsst = imposto.COFINSST;
        cofinsst.vBC = D(l, "vBC");
        cofinsst.pCOFINS = D(l, "pCOFINS");
        cofinsst.qBCProd = D(l, "qBCProd");
        cofinsst.vAliqProd = D(l, "vAliqProd");
        cofinsst.vCOFINS = D(l, "vCOFINS");
    }

    if (Presente(l.rExtraiView(3, "ISSQN"))) {
        TISSQN& issqn = imposto.ISSQN;
        issqn.vBC = D(l, "vBC");
        issqn.vAliq = D(l, "vAliq");
        issqn.vISSQN = D(l, "vISSQN");
        issqn.cMunFG = I(l, "cMunFG");
        issqn.cListServ = S(l, "cListServ");
        issqn.cSitTrib = C(l, "cSitTrib", CodigoParaISSQNcSitTrib);
        issqn.vDeducao = D(l, "vDeducao");
        issqn.vOutro = D(l, "vOutro");
        issqn.vDescIncond = D(l, "vDescIncond");
        issqn.vDescCond = D(l, "vDescCond");
        issqn.vISSRet = D(l, "vISSRet");
        issqn.indISS = C(l, "indISS", CodigoParaIndicadorISS);
        issqn.cServico = S(l, "cServico");
        issqn.cMun = I(l, "cMun");
        issqn.cPais = I(l, "cPais");
        issqn.nProcesso = S(l, "nProcesso");
        issqn.indIncentivo = C(l, "indIncentivo", CodigoParaIndicadorIncentivo);
    }
}

// Groups after the items ---------------------------------------------------------------------

void TNFeR::LerTotais() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "total")))
        return;
    TTotal& total = FNFe.Total;
    if (Presente(l.rExtraiView(2, "ICMSTot"))) {
        TICMSTot& t = total.ICMSTot;
        t.vBC = D(l, "vBC");
        t.vICMS = D(l, "vICMS");
        t.vICMSDeson = D(l, "vICMSDeson");
        t.vFCPUFDest = D(l, "vFCPUFDest");
        t.vICMSUFDest = D(l, "vICMSUFDest");
        t.vICMSUFRemet = D(l, "vICMSUFRemet");
        t.vFCP = D(l, "vFCP");
        t.vBCST = D(l, "vBCST");
        t.vST = D(l, "vST");
        t.vFCPST = D(l, "vFCPST");
        t.vFCPSTRet = D(l, "vFCPSTRet");
        t.vProd = D(l, "vProd");
        t.vFrete = D(l, "vFrete");
        t.vSeg = D(l, "vSeg");
        t.vDesc = D(l, "vDesc");
        t.vII = D(l, "vII");
        t.vIPI = D(l, "vIPI");
        t.vIPIDevol = D(l, "vIPIDevol");
        t.vPIS = D(l, "vPIS");
        t.vCOFINS = D(l, "vCOFINS");
        t.vOutro = D(l, "vOutro");
        t.vNF = D(l, "vNF");
        t.vTotTrib = D(l, "vTotTrib");
    }
    if (Presente(l.rExtraiView(2, "ISSQNtot"))) {
        TISSQNtot& t = total.ISSQNtot;
        t.vServ = D(l, "vServ");
        t.vBC = D(l, "vBC");
        t.vISS = D(l, "vISS");
        t.vPIS = D(l, "vPIS");
        t.vCOFINS = D(l, "vCOFINS");
        if (FVersao >= 3.0) {
            t.dCompet = Dt(l, "dCompet");
            t.vDeducao = D(l, "vDeducao");
            t.vOutro = D(l, "vOutro");
            t.vDescIncond = D(l, "vDescIncond");
            t.vDescCond = D(l, "vDescCond");
            t.vISSRet = D(l, "vISSRet");
            t.cRegTrib = C(l, "cRegTrib", CodigoParaRegTribISSQN);
        }
    }
    if (Presente(l.rExtraiView(2, "retTrib"))) {
        TretTrib& t = total.retTrib;
        t.vRetPIS = D(l, "vRetPIS");
        t.vRetCOFINS = D(l, "vRetCOFINS");
        t.vRetCSLL = D(l, "vRetCSLL");
        t.vBCIRRF = D(l, "vBCIRRF");
        t.vIRRF = D(l, "vIRRF");
        t.vBCRetPrev = D(l, "vBCRetPrev");
        t.vRetPrev = D(l, "vRetPrev");
    }
}

void TNFeR::LerTransporte() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "transp")))
        return;
    TTransp& transp = FNFe.Transp;
    transp.modFrete = C(l, "modFrete", CodigoParaModalidadeFrete);
    transp.vagao = S(l, "vagao");
    transp.balsa = S(l, "balsa");
    if (Presente(l.rExtraiView(2, "transporta"))) {
        TTransporta& t = transp.Transporta;
        t.CNPJCPF = l.rCampoCNPJCPF();
        t.xNome = S(l, "xNome");
        t.IE = S(l, "IE");
        t.xEnder = S(l, "xEnder");
        t.xMun = S(l, "xMun");
        t.UF = S(l, "UF");
    }
    if (Presente(l.rExtraiView(2, "retTransp"))) {
        TretTransp& t = transp.retTransp;
        t.vServ = D(l, "vServ");
        t.vBCRet = D(l, "vBCRet");
        t.pICMSRet = D(l, "pICMSRet");
        t.vICMSRet = D(l, "vICMSRet");
        t.CFOP = E(l, "CFOP");
        t.cMunFG = StrToInt(S(l, "cMunFG"));
    }
    if (Presente(l.rExtraiView(2, "veicTransp"))) {
        transp.veicTransp.placa = S(l, "placa");
        transp.veicTransp.UF = S(l, "UF");
        transp.veicTransp.RNTC = S(l, "RNTC");
    }
    transp.Reboque.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "reboque", "", n)); ++n) {
        TreboqueCollectionItem& reboque = transp.Reboque.Add();
        reboque.placa = S(l, "placa");
        reboque.UF = S(l, "UF");
        reboque.RNTC = S(l, "RNTC");
    }
    transp.Vol.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "vol", "", n)); ++n) {
        TVolCollectionItem& vol = transp.Vol.Add();
        vol.qVol = I(l, "qVol");
        vol.esp = S(l, "esp");
        vol.marca = S(l, "marca");
        vol.nVol = S(l, "nVol");
        vol.pesoL = D(l, "pesoL");
        vol.pesoB = D(l, "pesoB");
        vol.Lacres.Clear();
        for (int k = 1; Presente(l.rExtraiView(3, "lacres", "", k)); ++k)
            vol.Lacres.Add().nLacre = S(l, "nLacre");
    }
}

void TNFeR::LerCobranca() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "cobr")))
        return;
    TCobr& cobr = FNFe.Cobr;
    if (Presente(l.rExtraiView(1, "fat"))) {
        cobr.Fat.nFat = S(l, "nFat");
        cobr.Fat.vOrig = D(l, "vOrig");
        cobr.Fat.vDesc = D(l, "vDesc");
        cobr.Fat.vLiq = D(l, "vLiq");
    }
    cobr.Dup.Clear();
    for (int n = 1; Presente(l.rExtraiView(1, "dup", "", n)); ++n) {
        TDupCollectionItem& dup = cobr.Dup.Add();
        dup.nDup = S(l, "nDup");
        dup.dVenc = Dt(l, "dVenc");
        dup.vDup = D(l, "vDup");
    }
}

void TNFeR::LerPagamentos() {
    TLeitor& l = *FLeitor;
    if (FVersao < 3.0)
        return;
    FNFe.pag.Clear();
    std::string_view grupo = "pag";
    if (FVersao >= 4.0) {
        if (Presente(l.rExtraiView(1, "pag")))
            FNFe.pag.vTroco = D(l, "vTroco");
        grupo = "detPag";
    }
    for (int n = 1; Presente(l.rExtraiView(1, grupo, "", n)); ++n) {
        TpagCollectionItem& pag = FNFe.pag.Add();
        pag.indPag = C(l, "indPag", CodigoParaIndicadorPagamento);
        pag.tPag = C(l, "tPag", CodigoParaFormaPagamento);
        pag.vPag = D(l, "vPag");
        if (Presente(l.rExtraiView(2, "card"))) {
            pag.tpIntegra = C(l, "tpIntegra", CodigoParaTipoIntegracao);
            pag.CNPJ = S(l, "CNPJ");
            pag.tBand = C(l, "tBand", CodigoParaBandeiraCartao);
            pag.cAut = S(l, "cAut");
        }
    }
}

void TNFeR::LerInformacoesAdicionais() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "infAdic")))
        return;
    TInfAdic& inf = FNFe.InfAdic;
    inf.infAdFisco = S(l, "infAdFisco");
    inf.infCpl = S(l, "infCpl");
    inf.obsCont.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "obsCont", "", n)); ++n) {
        TobsContCollectionItem& obs = inf.obsCont.Add();
        obs.xCampo = l.rAtributo("xCampo");
        obs.xTexto = S(l, "xTexto");
    }
    inf.obsFisco.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "obsFisco", "", n)); ++n) {
        TobsFiscoCollectionItem& obs = inf.obsFisco.Add();
        obs.xCampo = l.rAtributo("xCampo");
        obs.xTexto = S(l, "xTexto");
    }
    inf.procRef.Clear();
    for (int n = 1; Presente(l.rExtraiView(2, "procRef", "", n)); ++n) {
        TprocRefCollectionItem& proc = inf.procRef.Add();
        proc.nProc = S(l, "nProc");
        proc.indProc = C(l, "indProc", CodigoParaIndicadorProcesso);
    }
}

void TNFeR::LerExportacaoCompraCana() {
    TLeitor& l = *FLeitor;
    if (Presente(l.rExtraiView(1, "exporta"))) {
        TExporta& e = FNFe.exporta;
        e.UFembarq = S(l, "UFEmbarq");
        e.xLocEmbarq = S(l, "xLocEmbarq");
        e.UFSaidaPais = S(l, "UFSaidaPais");
        e.xLocExporta = S(l, "xLocExporta");
        e.xLocDespacho = S(l, "xLocDespacho");
    }
    if (Presente(l.rExtraiView(1, "compra"))) {
        FNFe.compra.xNEmp = S(l, "xNEmp");
        FNFe.compra.xPed = S(l, "xPed");
        FNFe.compra.xCont = S(l, "xCont");
    }
    if (Presente(l.rExtraiView(1, "cana"))) {
        TCana& cana = FNFe.cana;
        cana.safra = S(l, "safra");
        cana.ref = S(l, "ref");
        cana.qTotMes = Dbl(l, "qTotMes");
        cana.qTotAnt = Dbl(l, "qTotAnt");
        cana.qTotGer = Dbl(l, "qTotGer");
        cana.vFor = D(l, "vFor");
        cana.vTotDed = D(l, "vTotDed");
        cana.vLiqFor = D(l, "vLiqFor");
        cana.fordia.Clear();
        for (int n = 1; Presente(l.rExtraiView(2, "forDia", "", n)); ++n) {
            TForDiaCollectionItem& dia = cana.fordia.Add();
            dia.dia = StrToInt(l.rAtributo("dia"));
            dia.qtde = D(l, "qtde");
        }
        cana.deduc.Clear();
        for (int n = 1; Presente(l.rExtraiView(2, "deduc", "", n)); ++n) {
            TDeducCollectionItem& deduc = cana.deduc.Add();
            deduc.xDed = S(l, "xDed");
            deduc.vDed = D(l, "vDed");
        }
    }
}

void TNFeR::LerAssinatura() {
    TLeitor& l = *FLeitor;
    l.SetGrupoArquivo();
    TSignature& s = FNFe.signature;
    s.URI = l.rAtributo("Reference URI=");
    s.DigestValue = S(l, "DigestValue");
    s.SignatureValue = S(l, "SignatureValue");
    s.X509Certificate = S(l, "X509Certificate");
}

void TNFeR::LerSuplementar() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "infNFeSupl")))
        return;
    std::string qrCode = S(l, "qrCode");
    RemoverPrimeira(qrCode, "<![CDATA[");
    RemoverPrimeira(qrCode, "]]>");
    FNFe.infNFeSupl.qrCode = qrCode;
    FNFe.infNFeSupl.urlChave = S(l, "urlChave");
}

void TNFeR::LerProtocolo() {
    TLeitor& l = *FLeitor;
    if (!Presente(l.rExtraiView(1, "protNFe")))
        return;
    TProcNFe& p = FNFe.procNFe;
    p.tpAmb = C(l, "tpAmb", CodigoParaTipoAmbiente);
    p.verAplic = S(l, "verAplic");
    p.chNFe = S(l, "chNFe");
    p.dhRecbto = DH(l, "dhRecbto");
    p.nProt = S(l, "nProt");
    p.digVal = S(l, "digVal");
    p.cStat = I(l, "cStat");
    p.xMotivo = S(l, "xMotivo");
}
