// Report data of the events registered for a document and of an inutilization answer.

#include "danfe/IpeNFeDANFEFRDM.h"

#include "nfe/IpeDFeUtil.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeConfiguracoes.h"
#include "nfe/nfAuxiliar.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

namespace {

const char* const kColunasEventos =
    "DescricaoTipoEvento:T150,Modelo:T2,Serie:T3,Numero:T9,MesAno:T5,Barras:T44,"
    "ChaveAcesso:T60,cOrgao:I,tpAmb:T100,dhEvento:D,TipoEvento:T6,DescEvento:T100,"
    "nSeqEvento:I,versaoEvento:T10,cStat:I,xMotivo:T100,nProt:T20,dhRegEvento:D,xJust:B,"
    "xCondUso:B,xCorrecao:B";

const char* const kColunasInutilizacao =
    "ID:T44,CNPJ:T20,nProt:T20,Modelo:I,Serie:I,Ano:I,nNFIni:I,nNFFin:I,xJust:T50,versao:T20,"
    "TpAmb:T32,verAplic:T20,cStat:I,xMotivo:T50,cUF:T2,dhRecbto:D";

// Any type without its own case takes the recipient's manifestation title, so a new event type
// needs a case here to be headed differently.
std::string TituloEvento(TnfTpEvento tipo) {
    switch (tipo) {
    case teCCe:
        return "CARTA DE CORREÇÃO ELETRÔNICA";
    case teCancelamento:
        return "CANCELAMENTO DE NF-e";
    case teEPECNFe:
        return "EVENTO PRÉVIO DE EMISSÃO EM CONTINGÊNCIA";
    default:
        return "MANIFESTAÇÃO DO DESTINATÁRIO";
    }
}

// Every value other than taProducao prints the "no fiscal value" text.
std::string Ambiente(TnfTipoAmbiente tpAmb) {
    return tpAmb == taProducao ? "PRODUÇÃO" : "HOMOLOGAÇÃO - SEM VALOR FISCAL";
}

void Texto(TMemTable& t, const char* campo, const std::string& valor) {
    t.FieldByName(campo).SetAsString(valor);
}

} // namespace

// The table is set up before the null test, so the report still finds it when there are no events.
// After that, each event gives one row.
void TIpeNFeFRClass::CarregaDadosEventos() {
    RecriarTabela("Eventos", kColunasEventos);
    TMemTable& t = *DataSet("Eventos");
    if (FEvento == nullptr)
        return;
    for (const TInfEventoCollectionItem& e : FEvento->Evento) {
        const std::string& k = e.Chave;
        t.Append();
        Texto(t, "DescricaoTipoEvento", TituloEvento(e.tpEvento));
        // Model, series, number and month are cut from the access key by 1-based position, so
        // leading zeros stay. A key starting with 352405 gives "05/24" in MesAno: characters 5-6,
        // then 3-4.
        Texto(t, "Modelo", Copy(k, 21, 2));
        Texto(t, "Serie", Copy(k, 23, 3));
        Texto(t, "Numero", Copy(k, 26, 9));
        Texto(t, "MesAno", Copy(k, 5, 2) + "/" + Copy(k, 3, 2));
        Texto(t, "Barras", k);
        Texto(t, "ChaveAcesso", AgruparChaveAcesso(k));
        // An event without an issuing body falls back to the state code in the first two digits of
        // the key, or to 0 if they are not numeric.
        t.FieldByName("cOrgao").SetAsInteger(e.cOrgao != 0 ? e.cOrgao
                                                           : StrToIntDef(Copy(k, 1, 2), 0));
        Texto(t, "tpAmb", Ambiente(e.tpAmb));
        t.FieldByName("dhEvento").SetAsDateTime(e.dhEvento);
        Texto(t, "TipoEvento", TpEventoParaCodigo(e.tpEvento));
        Texto(t, "DescEvento", TpEventoParaDescricao(e.tpEvento));
        t.FieldByName("nSeqEvento").SetAsInteger(e.nSeqEvento);
        Texto(t, "versaoEvento", e.versaoEvento);
        t.FieldByName("cStat").SetAsInteger(e.cStat);
        Texto(t, "xMotivo", e.xMotivo);
        Texto(t, "nProt", e.nProtRetorno);
        t.FieldByName("dhRegEvento").SetAsDateTime(e.dhRegEvento);
        // A correction letter fills xCondUso and xCorrecao; the other types fill only xJust.
        if (e.tpEvento == teCCe) {
            // Here the semicolon is kept and a break added, so "a;b" becomes "a;\rb". In xCorrecao
            // below the break replaces it, giving "a\rb".
            Texto(t, "xCondUso",
                  StringReplaceAll(StringReplaceAll(e.xCondUso, "com: I", "com:\r I"), ";", ";\r"));
            Texto(t, "xCorrecao", StringReplaceAll(e.xCorrecao, ";", "\r"));
        } else {
            Texto(t, "xJust", e.xJust);
        }
        t.Post();
    }
}

// Parameters are loaded even when there is no answer to print. The table then gets one row at
// most.
void TIpeNFeFRClass::CarregaDadosInutilizacao() {
    CarregaParametros();
    RecriarTabela("Inutilizacao", kColunasInutilizacao);
    TMemTable& t = *DataSet("Inutilizacao");
    if (FInutilizacao == nullptr)
        return;
    const TInutNFe& inut = *FInutilizacao;
    t.Append();
    // Only the digits are kept, so an Id such as "ID3524" is stored as "3524".
    Texto(t, "ID", OnlyDigits(inut.Id));
    Texto(t, "CNPJ", MascararCNPJ(inut.CNPJ));
    Texto(t, "nProt", inut.nProt);
    t.FieldByName("Modelo").SetAsInteger(inut.Modelo);
    t.FieldByName("Serie").SetAsInteger(inut.Serie);
    t.FieldByName("Ano").SetAsInteger(inut.Ano);
    t.FieldByName("nNFIni").SetAsInteger(inut.NumeroInicial);
    t.FieldByName("nNFFin").SetAsInteger(inut.NumeroFinal);
    Texto(t, "xJust", inut.Justificativa);
    Texto(t, "versao", inut.versao);
    Texto(t, "TpAmb", Ambiente(inut.TpAmb));
    Texto(t, "verAplic", inut.verAplic);
    t.FieldByName("cStat").SetAsInteger(inut.cStat);
    Texto(t, "xMotivo", inut.xMotivo);
    Texto(t, "cUF", CodigoUFParaSigla(inut.cUF));
    t.FieldByName("dhRecbto").SetAsDateTime(inut.dhRecbto);
    t.Post();
}
