// DANFE data loading: the parameters row, the identification row and the parties.

#include "danfe/IpeNFeDANFEFRDM.h"

#include "nfe/IpeDFeUtil.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/nfNFe.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace DANFEFormato;

namespace {

const char* const kPortalNacional = "http://www.nfe.fazenda.gov.br/portal";
const char* const kEnderecoProjeto = "www.projetoipe.com.br";

bool StatusCancelado(int cStat) {
    return cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155;
}

bool StatusDenegado(int cStat) {
    return cStat == 110 || cStat == 301 || cStat == 302 || cStat == 303;
}

// Outside homologation these types get no status message in Mensagem0. teSCAN, teDPEC and
// teOffLine are not in the list and go through the same status checks as a normal emission.
bool TipoContingencia(TnfTipoEmissao tpEmis) {
    return tpEmis == teContingencia || tpEmis == teFSDA || tpEmis == teSVCAN || tpEmis == teSVCRS ||
           tpEmis == teSVCSP;
}

// Writes into the current row, so the caller must be between Append and Post.
void Texto(TMemTable& t, const char* campo, const std::string& valor) {
    t.FieldByName(campo).SetAsString(valor);
}

// "dd/mm/yyyy hh:nn:ss" as a date and time; 0 when empty or unreadable.
TDateTime LerDataHora(const std::string& texto) {
    int d = 0, m = 0, a = 0, h = 0, n = 0, s = 0;
    // The three date parts are required, while missing time parts stay zero: a date alone means
    // midnight.
    if (std::sscanf(texto.c_str(), "%2d/%2d/%4d %2d:%2d:%2d", &d, &m, &a, &h, &n, &s) < 3)
        return 0;
    TDateTime data = 0;
    TDateTime hora = 0;
    // Well-formed numbers can still name a day the month lacks or an hour past the end of the day;
    // both give 0 instead of an exception.
    if (!TryEncodeDate(a, m, d, data) || !TryEncodeTime(h, n, s, 0, hora))
        return 0;
    // A TDateTime holds days in its whole part and the time of day in its fraction, so the two are
    // simply added.
    return data + hora;
}

std::string ProtocoloComData(const TProcNFe& proc) {
    // A zero date means no receipt date, and only the number and its trailing blank remain.
    return proc.nProt + " " + (proc.dhRecbto == 0 ? std::string() : DataHoraSistema(proc.dhRecbto));
}

// Returns the file's content, read in binary so that no line ending is translated. When the file
// can't be opened, the argument itself comes back.
std::string BytesDoArquivo(const std::string& nome) {
    std::ifstream in(nome, std::ios::binary);
    if (!in)
        return nome;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// Writes the single parameters row from the printer's settings and, when there is one, the
// document. A missing document skips only the middle part, so the row still exists with its
// settings. The owner must not be null, since it is used without the check Componente makes.
void TIpeNFeFRClass::CarregaParametros() {
    const TIpeNFeDANFEClass& danfe = *FDANFEClassOwner;
    TMemTable& t = Tabela("Parametros");
    t.Append();
    Texto(t, "poscanhoto", danfe.PosCanhoto == prRodape ? "1" : "0");
    Texto(t, "ConsultaAutenticidade",
          std::string("Consulta de autenticidade no portal nacional da NF-e\r") + kPortalNacional +
              " ou no site da Sefaz autorizadora");

    std::string mensagem0;
    if (FNFe != nullptr) {
        const TNFe& nfe = *FNFe;
        // The printer's own text replaces the generated summary of issue date, recipient and
        // total.
        if (danfe.ExibirResumoCanhoto)
            Texto(t, "ResumoCanhoto",
                  !danfe.ExibirResumoCanhoto_Texto.empty()
                      ? danfe.ExibirResumoCanhoto_Texto
                      : "Emissão: " + DataCurta(nfe.Ide.dEmi) + "  Dest/Reme: " + nfe.Dest.xNome +
                            "  Valor Total: " + Mascara(",0.00", nfe.Total.ICMSTot.vNF.ToDouble()));

        const int cStat = nfe.procNFe.cStat;
        const TnfTipoEmissao tpEmis = nfe.Ide.tpEmis;
        // Homologation is tested first, so its notice hides the cancelled, denied and unauthorised
        // messages that other documents get.
        if (nfe.Ide.tpAmb == taHomologacao) {
            // A range test on the enumeration: it relies on the declaration order of
            // TnfTipoEmissao, and a value inserted between these two would count as contingency.
            if (tpEmis >= teContingencia && tpEmis <= teSVCSP)
                mensagem0 = StatusCancelado(cStat)
                                ? "NFe sem Valor Fiscal - HOMOLOGAÇÃO \n\rNFe em Contingência - "
                                  "CANCELADA"
                                : "NFe sem Valor Fiscal - HOMOLOGAÇÃO\n\rNFe em Contingência";
            else
                mensagem0 = "NFe sem Valor Fiscal - HOMOLOGAÇÃO";
        } else if (!TipoContingencia(tpEmis)) {
            // The first match wins: cancelled, then denied, then not authorised. The printer's
            // flag is enough by itself, while a cancelling status counts only together with a
            // protocol number. An authorised document gets a message only in the simplified
            // layout.
            if (danfe.NFeCancelada || (!nfe.procNFe.nProt.empty() && StatusCancelado(cStat)))
                mensagem0 = "NFe Cancelada";
            else if (StatusDenegado(cStat))
                mensagem0 = "NFe denegada pelo Fisco";
            else if (danfe.ProtocoloNFe.empty() && nfe.procNFe.nProt.empty())
                mensagem0 = "NFe sem Autorização de Uso da SEFAZ";
            else if (nfe.Ide.tpImp == tiSimplificado)
                mensagem0 = "EMISSÃO NORMAL";
        }

        // Chooses the label and value of the protocol box by emission type. A type without a case
        // leaves these columns as Append made them.
        switch (tpEmis) {
        case teNormal:
        case teSCAN:
        case teSVCAN:
        case teSVCRS:
        case teSVCSP:
            Texto(t, "ChaveAcesso_Descricao", "CHAVE DE ACESSO");
            // Cancellation is tested before denial, and authorisation is the label for whatever
            // remains.
            Texto(t, "Contingencia_Descricao",
                  danfe.NFeCancelada || cStat == 101 || cStat == 151 || cStat == 155
                      ? "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO"
                  : StatusDenegado(cStat) ? "PROTOCOLO DE DENEGAÇÃO DE USO"
                                          : "PROTOCOLO DE AUTORIZAÇÃO DE USO");
            // A protocol given to the printer overrides the one in the document.
            if (!danfe.ProtocoloNFe.empty()) {
                Texto(t, "Contingencia_Valor", danfe.ProtocoloNFe);
                // The text is expected as number, hyphen, date and time. It is cut at the first
                // hyphen: "123 - " followed by a date puts "123" in nProt and sends the rest to
                // LerDataHora, which gives 0 if it can't read it.
                const size_t traco = danfe.ProtocoloNFe.find('-');
                if (traco != std::string::npos) {
                    Texto(t, "nProt", Trim(danfe.ProtocoloNFe.substr(0, traco)));
                    t.FieldByName("dhRecbto")
                        .SetAsDateTime(LerDataHora(Trim(danfe.ProtocoloNFe.substr(traco + 1))));
                } else {
                    // Without a hyphen the whole text is the number, and the date is zero.
                    Texto(t, "nProt", Trim(danfe.ProtocoloNFe));
                    t.FieldByName("dhRecbto").SetAsDateTime(0);
                }
            } else if (nfe.procNFe.nProt.empty()) {
                Texto(t, "Contingencia_Valor", "NFe sem Autorização de Uso da SEFAZ");
            } else {
                // The printable text joins number and date, while nProt and dhRecbto keep them
                // apart.
                Texto(t, "Contingencia_Valor", ProtocoloComData(nfe.procNFe));
                Texto(t, "nProt", nfe.procNFe.nProt);
                t.FieldByName("dhRecbto").SetAsDateTime(nfe.procNFe.dhRecbto);
            }
            break;
        case teContingencia:
        case teFSDA: {
            // This key comes from the linked component, so these two types raise an exception when
            // the printer has none.
            const std::string chave = Componente().GerarChaveContingencia(nfe);
            Texto(t, "ChaveAcesso_Descricao", "CHAVE DE ACESSO");
            Texto(t, "Contingencia_ID", chave);
            Texto(t, "Contingencia_Descricao", "DADOS DA NF-E");
            Texto(t, "Contingencia_Valor", AgruparChaveAcesso(chave));
            // Clears the portal text written at the top of the row.
            Texto(t, "ConsultaAutenticidade", "");
            break;
        }
        case teDPEC:
            // The document's authorisation protocol wins here, unlike in the normal case. Without
            // it the box shows the DPEC label, and the printer's text as value only if there is
            // one.
            if (!nfe.procNFe.nProt.empty()) {
                Texto(t, "Contingencia_Descricao", "PROTOCOLO DE AUTORIZAÇÃO DE USO");
                Texto(t, "Contingencia_Valor", ProtocoloComData(nfe.procNFe));
            } else {
                Texto(t, "Contingencia_Descricao", "NÚMERO DE REGISTRO DPEC");
                if (!danfe.ProtocoloNFe.empty())
                    Texto(t, "Contingencia_Valor", danfe.ProtocoloNFe);
            }
            break;
        case teOffLine:
            // Authorised later: the protocol prints with its label; before that, neither.
            if (!nfe.procNFe.nProt.empty()) {
                Texto(t, "Contingencia_Descricao", "PROTOCOLO DE AUTORIZAÇÃO DE USO");
                Texto(t, "Contingencia_Valor", ProtocoloComData(nfe.procNFe));
            }
            Texto(t, "nProt", nfe.procNFe.nProt);
            t.FieldByName("dhRecbto").SetAsDateTime(nfe.procNFe.dhRecbto);
            break;
        }
        t.FieldByName("QtdeItens").SetAsInteger(nfe.Det.Count());
    }
    // The line break is added only after a message, so a watermark alone starts on the first line.
    // "NFe Cancelada" with a watermark gives two lines.
    if (!mensagem0.empty())
        mensagem0 += "\n\r";
    Texto(t, "Mensagem0", mensagem0 + FMarcaDaguaMSG);

    Texto(t, "LogoExpandido", danfe.ExpandirLogoMarca ? "1" : "0");
    Texto(t, "Sistema",
          !danfe.Sistema.empty() ? danfe.Sistema
                                 : std::string("Projeto Ipe - ") + kEnderecoProjeto);
    // User and fax carry their own separator, so an empty setting leaves no stray dash in the
    // column.
    Texto(t, "Usuario", danfe.Usuario.empty() ? "" : " - " + danfe.Usuario);
    Texto(t, "Fax", danfe.Fax.empty() ? "" : " - FAX " + danfe.Fax);
    Texto(t, "Site", danfe.Site);
    Texto(t, "Email", danfe.Email);
    Texto(t, "Desconto", danfe.ImprimirDescPorc ? "%" : "VALOR");
    Texto(t, "TotalLiquido", danfe.ImprimirTotalLiquido ? "LÍQUIDO" : "TOTAL");
    t.FieldByName("LinhasPorPagina").SetAsInteger(danfe.ProdutosPorPagina);
    Texto(t, "ExpandirDadosAdicionaisAuto", FExpandirDadosAdicionaisAuto ? "S" : "N");
    // A pattern for Format, not yet a mask: "%.*d" with the arguments 2 and 0 becomes "00", which
    // makes the mask end in "0.00".
    Texto(t, "sDisplayFormat", "###,###,###,##0.%.*d");
    const TCasasDecimais& casas = danfe.CasasDecimais();
    // Both the masks and the numbers of decimals are stored below; iFormato is 1 when the printer
    // is set to masks and 0 otherwise.
    t.FieldByName("iFormato").SetAsInteger(casas.Formato == tdetMascara ? 1 : 0);
    Texto(t, "Mask_qCom", casas.Mask_qCom);
    Texto(t, "Mask_vUnCom", casas.Mask_vUnCom);
    t.FieldByName("Casas_qCom").SetAsInteger(casas._qCom());
    t.FieldByName("Casas_vUnCom").SetAsInteger(casas._vUnCom());
    Texto(t, "DescricaoViaEstabelec", FDescricaoViaEstabelec);
    t.FieldByName("ImprimeDescAcrescItem").SetAsInteger(danfe.ImprimeDescAcrescItem ? 1 : 0);
    // Imagem keeps the setting as given and LogoCarregado the file's bytes. Both stay unset
    // without a logo.
    if (!danfe.Logo.empty()) {
        Texto(t, "Imagem", danfe.Logo);
        Texto(t, "LogoCarregado", BytesDoArquivo(danfe.Logo));
    }
    t.Post();
}

void TIpeNFeFRClass::CarregaIdentificacao() {
    TMemTable& t = Tabela("Identificacao");
    // The document is used without a null check, here and in the party loaders, so SetNFe must
    // come before them.
    const TNFe& nfe = *FNFe;
    const TIde& ide = nfe.Ide;
    t.Append();
    // Id is the key as bare digits, Chave the same key grouped for reading.
    Texto(t, "Id", OnlyDigits(nfe.infNFe.ID));
    Texto(t, "Chave", AgruparChaveAcesso(nfe.infNFe.ID));
    Texto(t, "cUF", IntToStr(ide.cUF));
    Texto(t, "cNF", IntToStr(ide.cNF));
    Texto(t, "NatOp", ide.natOp);
    Texto(t, "IndPag", IndicadorPagamentoParaCodigo(ide.indPag));
    Texto(t, "Mod_", IntToStr(ide.modelo));
    Texto(t, "Serie", IntToStr(ide.serie));
    Texto(t, "NNF", PontuarNumeroDocumento(IntToStr(ide.nNF)));
    Texto(t, "DEmi", DataCurta(ide.dEmi));
    // Zero means no exit date and must print as blank, not as the day that TDateTime counts from.
    Texto(t, "DSaiEnt", ide.dSaiEnt == 0 ? "" : DataCurta(ide.dSaiEnt));
    Texto(t, "TpNF", TipoNFParaCodigo(ide.tpNF));
    Texto(t, "CMunFG", IntToStr(ide.cMunFG));
    Texto(t, "TpImp", TipoImpressaoParaCodigo(ide.tpImp));
    Texto(t, "TpEmis", TipoEmissaoParaCodigo(ide.tpEmis));
    Texto(t, "CDV", IntToStr(ide.cDV));
    Texto(t, "TpAmb", TipoAmbienteParaCodigo(ide.tpAmb));
    Texto(t, "FinNFe", FinalidadeNFeParaCodigo(ide.finNFe));
    Texto(t, "ProcEmi", ProcessoEmissaoParaCodigo(ide.procEmi));
    Texto(t, "VerProc", ide.verProc);
    // Layout 2.0 takes the exit time from a field of its own, other versions from the time part of
    // the exit date. In the latter, an exit at exactly midnight can't be told from a missing time
    // and prints blank.
    if (nfe.infNFe.Versao() == 2.0)
        Texto(t, "HoraSaida", ide.hSaiEnt == 0 ? "" : HoraSistema(ide.hSaiEnt));
    else
        Texto(t, "HoraSaida", TimeOf(ide.dSaiEnt) > 0 ? HoraSistema(ide.dSaiEnt) : "");
    // Model 65 is the NFC-e. Its issue date is written again with the time, 19 characters that
    // just fill the DEmi column. Homologation takes precedence over contingency in the fiscal
    // message.
    if (ide.modelo == 65) {
        Texto(t, "DEmi", DataHora(ide.dEmi));
        Texto(t, "MensagemFiscal",
              ide.tpAmb == taHomologacao ? "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"
              : ide.tpEmis != teNormal   ? "EMITIDA EM CONTINGÊNCIA\r\nPendente de autorização"
                                         : "ÁREA DE MENSAGEM FISCAL");
        // The document's own address comes first; the component is needed only when it is empty.
        Texto(t, "URL",
              !nfe.infNFeSupl.urlChave.empty()
                  ? nfe.infNFeSupl.urlChave
                  : Componente().GetURLConsultaNFCe(ide.cUF, ide.tpAmb, nfe.infNFe.Versao()));
    }
    t.Post();
}

// Fills the issuer's row and then composes the address block from that same row, so the single
// columns must be set before DADOS_ENDERECO.
void TIpeNFeFRClass::CarregaEmitente() {
    const TIpeNFeDANFEClass& danfe = *FDANFEClassOwner;
    TMemTable& t = Tabela("Emitente");
    const TEmit& emit = FNFe->Emit;
    const TenderEmit& e = emit.EnderEmit;
    t.Append();
    Texto(t, "CNPJ", MascararCNPJ(emit.CNPJCPF));
    Texto(t, "XNome", danfe.ManterNomeImpresso(emit.xNome, emit.xFant));
    Texto(t, "XFant", emit.xFant);
    Texto(t, "XLgr", e.xLgr);
    Texto(t, "Nro", e.nro);
    Texto(t, "XCpl", e.xCpl);
    Texto(t, "XBairro", e.xBairro);
    Texto(t, "CMun", IntToStr(e.cMun));
    Texto(t, "XMun", TextoSemAcentos(e.xMun));
    Texto(t, "UF", e.UF);
    Texto(t, "CEP", MascararCEPNumerico(e.CEP));
    Texto(t, "CPais", IntToStr(e.cPais));
    Texto(t, "XPais", e.xPais);
    Texto(t, "Fone", MascararTelefone(e.fone));
    Texto(t, "IE", emit.IE);
    Texto(t, "IM", emit.IM);
    Texto(t, "IEST", emit.IEST);
    Texto(t, "CRT", CRTParaCodigo(emit.CRT));
    // Reads back what was just written, so the address block shows the masked CEP and phone and
    // the unaccented city.
    const auto col = [&](const char* nome) { return Trim(t.FieldByName(nome).AsString()); };
    // The heading of the tax situation column follows the regime code: "1" gives CSOSN, other
    // codes CST.
    Texto(t, "DESCR_CST", col("CRT") == "1" ? "CSOSN" : "CST");
    // Optional parts bring their own separator, so a missing complement leaves no empty pair of
    // commas.
    std::string endereco = col("XLgr") + ", " + col("Nro");
    if (!col("XCpl").empty())
        endereco += ", " + col("XCpl");
    endereco +=
        " - " + col("XBairro") + " - " + col("XMun") + " - " + col("UF") + " - CEP: " + col("CEP");
    if (!col("Fone").empty())
        endereco += "\r Fone: " + col("Fone");
    // The fax continues the current line: after the phone if there is one, else directly after the
    // CEP. Site and e-mail each begin a line with "\r".
    if (!Trim(danfe.Fax).empty())
        endereco += " - FAX: " + MascararTelefone(Trim(danfe.Fax));
    if (!Trim(danfe.Site).empty())
        endereco += "\r" + Trim(danfe.Site);
    if (!Trim(danfe.Email).empty())
        endereco += "\r" + Trim(danfe.Email);
    Texto(t, "DADOS_ENDERECO", endereco);
    t.Post();
}

void TIpeNFeFRClass::CarregaDestinatario() {
    TMemTable& t = Tabela("Destinatario");
    const TDest& dest = FNFe->Dest;
    const TenderDest& e = dest.EnderDest;
    t.Append();
    // A foreign identification is shown as it is, because the CNPJ and CPF mask doesn't apply to
    // it.
    Texto(t, "CNPJCPF",
          !dest.idEstrangeiro.empty() ? dest.idEstrangeiro : MascararDocumento(dest.CNPJCPF));
    Texto(t, "IE", dest.IE);
    Texto(t, "XNome", dest.xNome);
    Texto(t, "XLgr", e.xLgr);
    Texto(t, "Nro", e.nro);
    Texto(t, "XCpl", e.xCpl);
    Texto(t, "XBairro", e.xBairro);
    Texto(t, "CMun", IntToStr(e.cMun));
    Texto(t, "XMun", TextoSemAcentos(e.xMun));
    Texto(t, "UF", e.UF);
    Texto(t, "CEP", MascararCEPNumerico(e.CEP));
    Texto(t, "CPais", IntToStr(e.cPais));
    Texto(t, "XPais", e.xPais);
    Texto(t, "Fone", MascararTelefone(e.fone));
    Texto(t, "Consumidor", "");
    // Taken with DataSet because Tabela would erase the row. If the identification isn't loaded
    // yet, the table is empty and Consumidor stays blank.
    TMemTable& ident = *DataSet("Identificacao");
    ident.First();
    if (!ident.IsEmpty() && ident.FieldByName("Mod_").AsString() == "65") {
        const auto col = [&](const char* nome) { return Trim(t.FieldByName(nome).AsString()); };
        // One text for the receipt: foreign buyer, then CPF or CNPJ, then unidentified. The length
        // test uses the raw document, where a CPF has 11 digits; with its punctuation it would
        // have 14 characters.
        std::string consumidor;
        if (!dest.idEstrangeiro.empty())
            consumidor = "ESTRANGEIRO: " + col("CNPJCPF") + " " + col("XNome");
        else if (!t.FieldByName("CNPJCPF").AsString().empty())
            consumidor = std::string(dest.CNPJCPF.size() == 11 ? "CPF: " : "CNPJ: ") +
                         col("CNPJCPF") + " " + col("XNome");
        else
            consumidor = "CONSUMIDOR NÃO IDENTIFICADO";
        // Each address line depends on its own leading column, so a consumer with only a city gets
        // just that line.
        if (!col("XLgr").empty())
            consumidor += "\r" + col("XLgr") + ", " + col("Nro");
        if (!col("XCpl").empty())
            consumidor += "\r" + col("XCpl");
        if (!col("XMun").empty())
            consumidor += "\r" + col("XBairro") + " - " + col("XMun") + "/" + col("UF");
        Texto(t, "Consumidor", consumidor);
    }
    t.Post();
}

namespace {

// Shared by the pickup and delivery places. The document number decides whether the place exists:
// without it no row is added, whatever the other fields hold.
void CarregaLocal(TMemTable& t, const TLocal& local) {
    if (local.CNPJCPF.empty())
        return;
    t.Append();
    Texto(t, "CNPJ", MascararDocumento(local.CNPJCPF));
    Texto(t, "XLgr", local.xLgr);
    Texto(t, "Nro", local.nro);
    Texto(t, "XCpl", local.xCpl);
    Texto(t, "XBairro", local.xBairro);
    Texto(t, "UF", local.UF);
    Texto(t, "CMun", IntToStr(local.cMun));
    Texto(t, "XMun", TextoSemAcentos(local.xMun));
    t.Post();
}

} // namespace

void TIpeNFeFRClass::CarregaLocalRetirada() {
    // Tabela empties the dataset before CarregaLocal decides, so a document without a pickup place
    // doesn't show the previous one's.
    CarregaLocal(Tabela("LocalRetirada"), FNFe->Retirada);
}

void TIpeNFeFRClass::CarregaLocalEntrega() {
    // The same holds for the delivery place: the table ends with one row or none.
    CarregaLocal(Tabela("LocalEntrega"), FNFe->Entrega);
}
