/*
 * Holds one electronic invoice in memory as a tree of plain values with TNFe at the root.
 * SetXMLString fills the tree from XML text, and other code then reads or changes the public
 * fields directly, with no checks on what is stored. A group that occurs once is a direct member
 * and exists even when nothing filled it, so its absence shows only as default contents; a
 * repeated group is a collection, where absence is a Count() of 0. Nothing here recalculates:
 * amounts and totals stay as stored until some code sets them again.
 */
#pragma once

// The NF-e / NFC-e document model: one class per group of the layout, one collection per
// repeated group. Sub-groups and collections are owned values, so copying a document (or
// Assign) copies the whole tree.

#include "nfe/nfConversao.h"
#include "nfe/nfConversaoNFe.h"
#include "nfe/nfProcNFe.h"
#include "nfe/nfSignature.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

#include <memory>
#include <string>
#include <vector>

// Assign copies every field of another object of the same class.
template <typename T> struct TPersistent {
    // T must be the class that derives from TPersistent<T>: the cast goes from this empty base to
    // the whole object, even where it is not the first base, as in TenderEmit. T's own assignment
    // operator then does the work, so a field added to one of the structs is copied without any
    // change here.
    void Assign(const T& source) { static_cast<T&>(*this) = source; }
};

// A repeated group: owns its items, which keep their address while the collection lives.
template <typename TItem> class TCollection {
public:
    TCollection() = default;
    // Written out because a vector of unique_ptr cannot be copied. Going through Assign gives the
    // new collection its own items, so changing one copy leaves the other as it was.
    TCollection(const TCollection& source) { Assign(source); }
    TCollection& operator=(const TCollection& source) {
        Assign(source);
        return *this;
    }
    // Declared because the copy operations and the destructor suppress the implicit moves. A move
    // hands over the pointers, so the items keep their addresses and only their owner changes.
    TCollection(TCollection&&) noexcept = default;
    TCollection& operator=(TCollection&&) noexcept = default;
    virtual ~TCollection() = default;

    // Appends an item in its default state and returns it for the caller to fill. Growing the
    // vector moves only the pointers, so a reference from an earlier Add stays valid until Clear,
    // an assignment to the collection or its destruction.
    TItem& Add() {
        FItems.push_back(std::make_unique<TItem>());
        return *FItems.back();
    }
    // Indexes start at 0. at() throws std::out_of_range past the end, and a negative index turns
    // into a huge size_t and throws as well. GetItem, SetItem and the [] operators go through this
    // pair and behave the same.
    TItem& Items(int index) { return *FItems.at(static_cast<size_t>(index)); }
    const TItem& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
    TItem& GetItem(int index) { return Items(index); }
    const TItem& GetItem(int index) const { return Items(index); }
    TItem& operator[](int index) { return Items(index); }
    const TItem& operator[](int index) const { return Items(index); }
    // Assigns into the existing item, so references to it stay valid and see the new contents. It
    // cannot append: the index must already exist.
    void SetItem(int index, const TItem& value) { Items(index) = value; }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

    void Assign(const TCollection& source) {
        // Without this test, clear() would destroy the source's items before they were copied.
        if (this == &source)
            return;
        FItems.clear();
        FItems.reserve(source.FItems.size());
        // Runs TItem's copy constructor, which copies nested collections in the same way: a
        // TDICollectionItem brings its own copy of adi along. The order of the items is kept.
        for (const auto& item : source.FItems)
            FItems.push_back(std::make_unique<TItem>(*item));
    }

private:
    std::vector<std::unique_ptr<TItem>> FItems;
};

// Identification and parties ----------------------------------------------------------------

class TInfNFe {
public:
    TInfNFe() = default;
    TInfNFe(const TInfNFe& source) { Assign(source); }
    TInfNFe& operator=(const TInfNFe& source) {
        Assign(source);
        return *this;
    }

    std::string ID;

    // The stored layout version when above 0, else 2.0.
    double Versao() const { return FVersao > 0 ? FVersao : 2.0; }
    // Stores the value unchecked; 0 or a negative number makes Versao() answer 2.0.
    void SetVersao(double value) { FVersao = value; }
    // versao="4.00"
    std::string VersaoStr() const;
    // The copy constructor and operator= both come here, so a field added to this class must also
    // be added to this list, unlike in the structs, whose copying is implicit.
    void Assign(const TInfNFe& source) {
        ID = source.ID;
        // Takes the effective version, not the raw field: a source holding 0 leaves 2.0 stored in
        // the target, and Versao() answers 2.0 on both.
        FVersao = source.Versao();
    }

private:
    double FVersao = 0;
};

struct TRefNF : TPersistent<TRefNF> {
    int cUF = 0;
    std::string AAMM;
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
};

struct TRefNFP : TPersistent<TRefNFP> {
    int cUF = 0;
    std::string AAMM;
    std::string CNPJCPF;
    std::string IE;
    // Text here, but an int in TRefNF and an enum in TRefECF. Text keeps a leading zero: "04"
    // stays "04", where an int would hold 4.
    std::string modelo;
    int serie = 0;
    int nNF = 0;
};

struct TRefECF : TPersistent<TRefECF> {
    TnfECFModRef modelo{};
    std::string nECF;
    std::string nCOO;
};

// All the kinds of reference exist side by side and no field says which one the item stands for,
// so code has to look at which member is filled, such as a refNFe that is not empty.
struct TNFrefCollectionItem : TPersistent<TNFrefCollectionItem> {
    std::string refNFe;
    std::string refCTe;
    TRefNF RefNF;
    TRefNFP RefNFP;
    TRefECF RefECF;
};
using TNFrefCollection = TCollection<TNFrefCollectionItem>;

// Numbers and dates start at 0, and enums written with {} start at the enumerator whose value is
// 0. A field that was never set therefore looks the same as one set to that value.
struct TIde : TPersistent<TIde> {
    int cUF = 0;
    int cNF = 0;
    std::string natOp;
    TnfIndicadorPagamento indPag{};
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
    TDateTime dEmi = 0;
    TDateTime dSaiEnt = 0;
    TDateTime hSaiEnt = 0;
    TnfTipoNFe tpNF{};
    TnfDestinoOperacao idDest{};
    int cMunFG = 0;
    TNFrefCollection NFref;
    TnfTipoImpressao tpImp{};
    TnfTipoEmissao tpEmis{};
    int cDV = 0;
    TnfTipoAmbiente tpAmb{};
    TnfFinalidadeNFe finNFe{};
    TnfConsumidorFinal indFinal{};
    TnfPresencaComprador indPres{};
    TnfProcessoEmissao procEmi{};
    std::string verProc;
    TDateTime dhCont = 0;
    std::string xJust;
};

struct TEndereco {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    // Held as a number, so a code written 01000000 is stored as 1000000 and its leading zero has
    // to be put back when it is written as text.
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;
};
// The fields come from TEndereco and Assign from TPersistent, which makes the two address types
// distinct: EnderEmit.Assign(EnderDest) does not compile. Copying across them has to go through
// the TEndereco part. TRetirada and TEntrega are built the same way on TLocal.
struct TenderEmit : TEndereco, TPersistent<TenderEmit> {};
struct TenderDest : TEndereco, TPersistent<TenderDest> {};

struct TEmit : TPersistent<TEmit> {
    // Takes either kind of number, with no flag to tell which; a CNPJ has 14 characters and a CPF
    // 11. As text it keeps leading zeros and is not bound by the range of an int.
    std::string CNPJCPF;
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IEST;
    std::string IM;
    std::string CNAE;
    // Starts at a named enumerator, so an issuer whose CRT was never set reads as crtRegimeNormal.
    TnfCRT CRT = crtRegimeNormal;
};

struct TAvulsa : TPersistent<TAvulsa> {
    std::string CNPJ;
    std::string xOrgao;
    std::string matr;
    std::string xAgente;
    std::string fone;
    std::string UF;
    std::string nDAR;
    TDateTime dEmi = 0;
    // Currency members carry no initialiser in these structs, so they start with whatever
    // Currency's own default construction gives.
    Currency vDAR;
    std::string repEmi;
    TDateTime dPag = 0;
};

struct TDest : TPersistent<TDest> {
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string xNome;
    TenderDest EnderDest;
    TnfindIEDest indIEDest{};
    std::string IE;
    std::string ISUF;
    std::string IM;
    std::string Email;
};

struct TLocal {
    std::string CNPJCPF;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
};
struct TRetirada : TLocal, TPersistent<TRetirada> {};
struct TEntrega : TLocal, TPersistent<TEntrega> {};

struct TautXMLCollectionItem : TPersistent<TautXMLCollectionItem> {
    std::string CNPJCPF;
};
using TautXMLCollection = TCollection<TautXMLCollectionItem>;

struct TinfNFeSupl : TPersistent<TinfNFeSupl> {
    std::string qrCode;
    std::string urlChave;
};

// Items --------------------------------------------------------------------------------------

struct TNVECollectionItem : TPersistent<TNVECollectionItem> {
    std::string NVE;
};
using TNVECollection = TCollection<TNVECollectionItem>;

struct TAdiCollectionItem : TPersistent<TAdiCollectionItem> {
    int nAdicao = 0;
    int nSeqAdi = 0;
    std::string cFabricante;
    Currency vDescDI;
    std::string nDraw;
};
using TAdiCollection = TCollection<TAdiCollectionItem>;

struct TDICollectionItem : TPersistent<TDICollectionItem> {
    std::string nDi;
    TDateTime dDi = 0;
    std::string xLocDesemb;
    std::string UFDesemb;
    TDateTime dDesemb = 0;
    TnfTipoViaTransp tpViaTransp{};
    Currency vAFRMM;
    TnfTipoIntermedio tpIntermedio{};
    std::string CNPJ;
    std::string UFTerceiro;
    std::string cExportador;
    TAdiCollection adi;
};
using TDICollection = TCollection<TDICollectionItem>;

struct TdetExportCollectionItem : TPersistent<TdetExportCollectionItem> {
    std::string nDraw;
    std::string nRE;
    std::string chNFe;
    Currency qExport;
};
using TdetExportCollection = TCollection<TdetExportCollectionItem>;

struct TrastroCollectionItem : TPersistent<TrastroCollectionItem> {
    std::string nLote;
    Currency qLote;
    TDateTime dFab = 0;
    TDateTime dVal = 0;
    std::string cAgreg;
};
using TrastroCollection = TCollection<TrastroCollectionItem>;

struct TveicProd : TPersistent<TveicProd> {
    TnfTipoOperacao tpOP{};
    std::string chassi;
    std::string cCor;
    std::string xCor;
    std::string pot;
    std::string Cilin;
    // The weights are text here, whereas the fields of the same names in TVolCollectionItem are
    // Currency, so moving a value between them needs a conversion.
    std::string pesoL;
    std::string pesoB;
    std::string nSerie;
    // Kept as text, so a code outside the list survives unchanged and CombDescricao can hand it
    // back.
    std::string tpComb;
    std::string nMotor;
    std::string CMT;
    std::string dist;
    int anoMod = 0;
    int anoFab = 0;
    std::string tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    std::string VIN;
    TnfCondicaoVeiculo condVeic{};
    std::string cMod;
    std::string cCorDENATRAN;
    int lota = 0;
    int tpRest = 0;

    // tpComb described as "02 - GASOLINA", or tpComb itself when it is not a listed code.
    std::string CombDescricao() const;
};

struct TmedCollectionItem : TPersistent<TmedCollectionItem> {
    std::string cProdANVISA;
    std::string nLote;
    Currency qLote;
    TDateTime dFab = 0;
    TDateTime dVal = 0;
    Currency vPMC;
};
using TmedCollection = TCollection<TmedCollectionItem>;

struct TarmaCollectionItem : TPersistent<TarmaCollectionItem> {
    TnfTipoArma tpArma{};
    std::string nSerie;
    std::string nCano;
    std::string descr;
};
using TarmaCollection = TCollection<TarmaCollectionItem>;

struct TCIDE : TPersistent<TCIDE> {
    Currency qBCProd, vAliqProd, vCIDE;
};
struct TICMSComb : TPersistent<TICMSComb> {
    Currency vBCICMS, vICMS, vBCICMSST, vICMSST;
};
struct TICMSInter : TPersistent<TICMSInter> {
    Currency vBCICMSSTDest, vICMSSTDest;
};
struct TICMSCons : TPersistent<TICMSCons> {
    Currency vBCICMSSTCons, vICMSSTCons;
    std::string UFcons;
};
struct Tencerrante : TPersistent<Tencerrante> {
    int nBico = 0, nBomba = 0, nTanque = 0;
    Currency vEncIni, vEncFin;
};

struct TComb : TPersistent<TComb> {
    int cProdANP = 0;
    Currency pMixGN;
    std::string descANP;
    Currency pGLP;
    Currency pGNn;
    Currency pGNi;
    Currency vPart;
    std::string CODIF;
    Currency qTemp;
    std::string UFcons;
    TCIDE CIDE;
    // Shares only its name with the ICMS of TImposto: this one is a TICMSComb with four amounts,
    // that one a full TICMS.
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
};

struct TProd : TPersistent<TProd> {
    std::string cProd;
    int nItem = 0;
    std::string cEAN;
    std::string xProd;
    std::string NCM;
    TNVECollection NVE;
    std::string EXTIPI;
    std::string CFOP;
    std::string uCom;
    Currency qCom;
    // The unit prices are double while quantities and line amounts are Currency, so arithmetic
    // such as qCom times vUnCom mixes floating point with Currency.
    double vUnCom = 0;
    Currency vProd;
    std::string cEANTrib;
    std::string uTrib;
    Currency qTrib;
    double vUnTrib = 0;
    Currency vFrete;
    Currency vSeg;
    Currency vDesc;
    Currency vOutro;
    TnfIndicadorTotal IndTot{};
    TDICollection DI;
    std::string xPed;
    std::string nItemPed;
    TdetExportCollection detExport;
    TrastroCollection rastro;
    // The vehicle and fuel groups are present in every product, whatever it is, with default
    // contents unless filled; med and arma are empty collections in that case.
    TveicProd veicProd;
    TmedCollection med;
    TarmaCollection arma;
    TComb comb;
    std::string nRECOPI;
    std::string nFCI;
    std::string CEST;
    TnfIndEscala indEscala = ieNenhum;
    std::string CNPJFab;
    std::string cBenef;
};

// One flat set of fields serves every tax situation. CST and CSOSN both exist all the time, each
// starting at its zero value, and nothing in the struct records which of them applies.
struct TICMS : TPersistent<TICMS> {
    TnfOrigemMercadoria orig{};
    TnfCSTIcms CST{};
    TnfCSOSNIcms CSOSN{};
    TnfDeterminacaoBaseIcms modBC{};
    Currency pRedBC, vBC, pICMS, vICMS;
    TnfDeterminacaoBaseIcmsST modBCST{};
    Currency pMVAST, pRedBCST, vBCST, pICMSST, vICMSST;
    std::string UFST;
    Currency pBCOp, vBCSTRet, vICMSSTRet;
    TnfMotivoDesoneracaoICMS motDesICMS{};
    Currency pCredSN, vCredICMSSN, vBCSTDest, vICMSSTDest, vICMSDeson, vICMSOp, pDif, vICMSDif,
        vBCFCP, pFCP, vFCP, vBCFCPST, pFCPST, vFCPST, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, pST,
        pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet;
};

struct TIPI : TPersistent<TIPI> {
    std::string clEnq;
    std::string CNPJProd;
    std::string cSelo;
    int qSelo = 0;
    std::string cEnq;
    TnfCstIpi CST{};
    Currency vBC, qUnid, vUnid, pIPI, vIPI;
};

struct TII : TPersistent<TII> {
    Currency vBc, vDespAdu, vII, vIOF;
};

struct TPIS : TPersistent<TPIS> {
    TnfCstPis CST{};
    Currency vBC, pPIS, vPIS, qBCProd, vAliqProd;
};

// The spelling differs from TPIS: vBc and pPis here, vBC and pPIS there. C++ tells them apart, so
// code written for one struct does not compile for the other.
struct TPISST : TPersistent<TPISST> {
    Currency vBc, pPis, qBCProd, vAliqProd, vPIS;
};

struct TCOFINS : TPersistent<TCOFINS> {
    TnfCstCofins CST{};
    // vBCProd and qBCProd are separate fields, and setting one does not fill the other; TCOFINSST
    // has only qBCProd.
    Currency vBC, pCOFINS, vCOFINS, vBCProd, vAliqProd, qBCProd;
};

struct TCOFINSST : TPersistent<TCOFINSST> {
    Currency vBC, pCOFINS, qBCProd, vAliqProd, vCOFINS;
};

struct TISSQN : TPersistent<TISSQN> {
    Currency vBC, vAliq, vISSQN;
    int cMunFG = 0;
    std::string cListServ;
    TnfISSQNcSitTrib cSitTrib{};
    Currency vDeducao, vOutro, vDescIncond, vDescCond;
    TnfindISSRet indISSRet{};
    Currency vISSRet;
    TnfindISS indISS{};
    std::string cServico;
    int cMun = 0;
    int cPais = 0;
    std::string nProcesso;
    TnfindIncentivo indIncentivo{};
};

struct TICMSUFDest : TPersistent<TICMSUFDest> {
    Currency vBCUFDest, vBCFCPUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart,
        vFCPUFDest, vICMSUFDest, vICMSUFRemet;
};

struct TImposto : TPersistent<TImposto> {
    Currency vTotTrib;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;
};

// The item's number is the stored Prod.nItem, not its place in Det: Add leaves nItem at 0, and
// Items(0) need not carry number 1.
struct TDetCollectionItem : TPersistent<TDetCollectionItem> {
    TProd Prod;
    TImposto Imposto;
    Currency pDevol;
    Currency vIPIDevol;
    std::string infAdProd;
};
using TDetCollection = TCollection<TDetCollectionItem>;

// Totals, transport, billing, payment and closing groups --------------------------------------

struct TICMSTot : TPersistent<TICMSTot> {
    Currency vBC, vICMS, vICMSDeson, vFCPUFDest, vICMSUFDest, vICMSUFRemet, vFCP, vBCST, vST,
        vFCPST, vFCPSTRet, vProd, vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, vPIS, vCOFINS, vOutro,
        vNF, vTotTrib;
};

struct TISSQNtot : TPersistent<TISSQNtot> {
    Currency vServ, vBC, vISS, vPIS, vCOFINS;
    TDateTime dCompet = 0;
    Currency vDeducao, vOutro, vDescIncond, vDescCond, vISSRet;
    TnfRegTribISSQN cRegTrib{};
};

struct TretTrib : TPersistent<TretTrib> {
    Currency vRetPIS, vRetCOFINS, vRetCSLL, vBCIRRF, vIRRF, vBCRetPrev, vRetPrev;
};

// These are stored figures, not sums over the items: adding to Det or changing an item leaves them
// as they are until they are set again.
struct TTotal : TPersistent<TTotal> {
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;
};

struct TTransporta : TPersistent<TTransporta> {
    std::string CNPJCPF, xNome, IE, xEnder, xMun, UF;
};

struct TretTransp : TPersistent<TretTransp> {
    Currency vServ, vBCRet, pICMSRet, vICMSRet;
    std::string CFOP;
    int cMunFG = 0;
};

struct TVeiculo {
    std::string placa, UF, RNTC;
};
struct TveicTransp : TVeiculo, TPersistent<TveicTransp> {};
struct TreboqueCollectionItem : TVeiculo, TPersistent<TreboqueCollectionItem> {};
using TreboqueCollection = TCollection<TreboqueCollectionItem>;

struct TLacresCollectionItem : TPersistent<TLacresCollectionItem> {
    std::string nLacre;
};
using TLacresCollection = TCollection<TLacresCollectionItem>;

// Seals belong to their volume, so copying a document copies through Transp, Vol and Lacres in
// turn, each level with items of its own.
struct TVolCollectionItem : TPersistent<TVolCollectionItem> {
    int qVol = 0;
    std::string esp, marca, nVol;
    Currency pesoL, pesoB;
    TLacresCollection Lacres;
};
using TVolCollection = TCollection<TVolCollectionItem>;

struct TTransp : TPersistent<TTransp> {
    TnfModalidadeFrete modFrete{};
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TVolCollection Vol;
    TreboqueCollection Reboque;
    std::string vagao;
    std::string balsa;
};

struct TFat : TPersistent<TFat> {
    std::string nFat;
    Currency vOrig, vDesc, vLiq;
};

struct TDupCollectionItem : TPersistent<TDupCollectionItem> {
    std::string nDup;
    TDateTime dVenc = 0;
    Currency vDup;
};
using TDupCollection = TCollection<TDupCollectionItem>;

struct TCobr : TPersistent<TCobr> {
    TFat Fat;
    TDupCollection Dup;
};

struct TpagCollectionItem : TPersistent<TpagCollectionItem> {
    // Begins at ipNenhum by name, while the field of the same name in TIde begins at the
    // enumerator with value 0; the two are set independently.
    TnfIndicadorPagamento indPag = ipNenhum;
    TnfFormaPagamento tPag{};
    Currency vPag;
    // The fields from here to cAut exist for every payment, whatever tPag says, and keep their
    // defaults unless filled.
    TtpIntegra tpIntegra{};
    std::string CNPJ;
    TnfBandeiraCartao tBand{};
    std::string cAut;
};

// The payments, and the change given back (layout 4.00).
class TpagCollection : public TCollection<TpagCollectionItem> {
public:
    // Belongs to the collection as a whole, so it is reached as pag.vTroco and not through an
    // item. The implicit copy of this class carries it together with the items, which is how
    // assigning a TNFe brings it along.
    Currency vTroco;
};

struct TobsItem {
    std::string xCampo;
    std::string xTexto;
};
// Same fields in two distinct types, so an item of obsCont cannot be assigned to one of obsFisco
// except through their TobsItem part.
struct TobsContCollectionItem : TobsItem, TPersistent<TobsContCollectionItem> {};
struct TobsFiscoCollectionItem : TobsItem, TPersistent<TobsFiscoCollectionItem> {};
using TobsContCollection = TCollection<TobsContCollectionItem>;
using TobsFiscoCollection = TCollection<TobsFiscoCollectionItem>;

struct TprocRefCollectionItem : TPersistent<TprocRefCollectionItem> {
    std::string nProc;
    TnfIndicadorProcesso indProc{};
};
using TprocRefCollection = TCollection<TprocRefCollectionItem>;

struct TInfAdic : TPersistent<TInfAdic> {
    std::string infAdFisco;
    std::string infCpl;
    TobsContCollection obsCont;
    TobsFiscoCollection obsFisco;
    TprocRefCollection procRef;
};

struct TExporta : TPersistent<TExporta> {
    std::string UFembarq, xLocEmbarq, UFSaidaPais, xLocExporta, xLocDespacho;
};

struct TCompra : TPersistent<TCompra> {
    std::string xNEmp, xPed, xCont;
};

struct TForDiaCollectionItem : TPersistent<TForDiaCollectionItem> {
    int dia = 0;
    Currency qtde;
};
using TForDiaCollection = TCollection<TForDiaCollectionItem>;

struct TDeducCollectionItem : TPersistent<TDeducCollectionItem> {
    std::string xDed;
    Currency vDed;
};
using TDeducCollection = TCollection<TDeducCollectionItem>;

struct TCana : TPersistent<TCana> {
    std::string safra;
    std::string ref;
    TForDiaCollection fordia;
    // The quantity totals are double, while the daily qtde in fordia is Currency. They are stored,
    // not added up from fordia.
    double qTotMes = 0, qTotAnt = 0, qTotGer = 0;
    TDeducCollection deduc;
    Currency vFor, vTotDed, vLiqFor;
};

// The document --------------------------------------------------------------------------------

class TNFe {
public:
    // The country defaults for issuer and recipient are set only here: a TEmit or TDest created on
    // its own starts with an empty xPais and cPais 0.
    TNFe();

    TInfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TautXMLCollection autXML;
    TDetCollection Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    TpagCollection pag;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    TCana cana;
    TinfNFeSupl infNFeSupl;
    TSignature signature;
    TProcNFe procNFe;

    // Member-wise assignment, in which each collection drops its items and builds new ones.
    // References taken earlier into this document's collections, such as to an item of Det, are
    // invalid after assigning from another document.
    void Assign(const TNFe& source) { *this = source; }
    // Reads the document from its XML text (UTF-8; a text that is not UTF-8 is taken as
    // Windows-1252).
    void SetXMLString(const std::string& AValue);
};
