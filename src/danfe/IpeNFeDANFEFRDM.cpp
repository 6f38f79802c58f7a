/*
 * Builds the in-memory tables a DANFE template reads and holds the rules shared by the loaders
 * that fill them. The constructor turns each column description into a table in list order, so a
 * dataset's position in the names list is also its position in FTabelas. Loaders get their table
 * through Tabela, which empties it, and then append rows; CarregaDadosNFe runs them in a fixed
 * order, after the document pointer has been set. QR-code drawing, accent removal and the number
 * and date formats are free functions that need no module state.
 */
#include "danfe/IpeNFeDANFEFRDM.h"

#include "nfe/IpeDFeException.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/nfNFe.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"

#include <qrencode.h>

#include <array>
#include <utility>

namespace {

// In the order the datasets are bound to a report. Columns as "Name:Type" joined by ",": Tn text of
// n characters, F double, I integer, D date and time, B binary, P picture.
const std::array<std::pair<const char*, const char*>, 18> kDataSets{{
    {"Identificacao",
     "Id:T44,Chave:T60,cUF:T2,cNF:T9,NatOp:T60,IndPag:T1,Mod_:T2,Serie:T3,NNF:T11,DEmi:T19,"
     "DSaiEnt:T10,TpNF:T1,CMunFG:T7,TpImp:T1,TpEmis:T1,CDV:T1,TpAmb:T1,FinNFe:T1,ProcEmi:T1,"
     "VerProc:T6,HoraSaida:T10,MensagemFiscal:T200,URL:T1000"},
    {"Emitente",
     "CNPJ:T18,XNome:T60,XFant:T60,XLgr:T60,Nro:T60,XCpl:T60,XBairro:T60,CMun:T7,XMun:T60,"
     "UF:T2,CEP:T9,CPais:T4,XPais:T60,Fone:T15,IE:T15,IM:T15,IEST:T15,CRT:T1,DESCR_CST:T30,"
     "DADOS_ENDERECO:T1000"},
    {"Destinatario",
     "CNPJCPF:T18,XNome:T60,XLgr:T60,Nro:T60,XCpl:T60,XBairro:T60,CMun:T7,XMun:T60,UF:T2,"
     "CEP:T9,CPais:T4,XPais:T60,Fone:T15,IE:T18,Consumidor:T150"},
    {"DadosProdutos",
     "CProd:T60,cEAN:T60,XProd:T120,infAdProd:T1000,NCM:T9,EXTIPI:T8,genero:T8,CFOP:T4,"
     "UCom:T6,QCom:F,VUnCom:F,VProd:T18,cEANTrib:T60,UTrib:T6,QTrib:F,vUnTrib:F,vFrete:T18,"
     "vOutro:T18,vSeg:T18,vDesc:T18,ORIGEM:T1,CST:T3,vBC:T18,pICMS:T18,vICMS:T18,vIPI:T18,"
     "pIPI:T18,VTotTrib:T18,ChaveNFe:T50,vISSQN:T18,vBcISSQN:T18,vBcST:T18,vICMSST:T18,"
     "nLote:T20,qLote:F,dFab:D,dVal:D,DescricaoProduto:T2000,Unidade:T14,Quantidade:T18,"
     "ValorUnitario:T18,Valorliquido:T18,ValorAcrescimos:T18"},
    {"CalculoImposto",
     "VBC:F,VICMS:F,VBCST:F,VST:F,VProd:F,VFrete:F,VSeg:F,VDesc:F,VII:F,VIPI:F,VPIS:F,"
     "VCOFINS:F,VOutro:F,VNF:F,VTotTrib:F,VTribPerc:F,VTribFonte:T100,vTotPago:F,vTroco:F,"
     "ValorApagar:F,"
     // Freight, insurance and other charges: what the receipt adds to the items' total.
     "VAcrescimos:F"},
    {"Transportador", "ModFrete:T20,CNPJCPF:T18,XNome:T60,IE:T15,XEnder:T60,XMun:T60,UF:T2"},
    {"Veiculo", "PLACA:T8,UF:T2,RNTC:T20"},
    {"Volumes", "QVol:F,Esp:T60,Marca:T60,NVol:T60,PesoL:F,PesoB:F"},
    {"Eventos", ""},
    {"ISSQN", "vSERV:F,vBC:F,vISS:F,vDescIncond:F,vISSRet:F"},
    {"Fatura", "iForma:I,Pagamento:T20,nFat:T60,vOrig:F,vDesc:F,vLiq:F"},
    {"LocalRetirada", "CNPJ:T18,XLgr:T60,Nro:T60,XCpl:T60,XBairro:T60,CMun:T7,XMun:T60,UF:T2"},
    {"LocalEntrega", "CNPJ:T18,XLgr:T60,Nro:T60,XCpl:T60,XBairro:T60,CMun:T7,XMun:T60,UF:T2"},
    {"InformacoesAdicionais", "OBS:T6900,LinhasOBS:I"},
    {"Pagamento", "tPag:T50,vPag:F,vTroco:F,CNPJ:T50,tBand:T50,cAut:T20"},
    {"Parametros",
     "poscanhoto:T1,ResumoCanhoto:T200,Mensagem0:T60,Imagem:T256,Sistema:T150,Usuario:T60,"
     "Fax:T60,Site:T60,Email:T60,Desconto:T60,TotalLiquido:T60,ChaveAcesso_Descricao:T90,"
     "Contingencia_ID:T36,Contingencia_Descricao:T60,Contingencia_Valor:T60,"
     "LinhasPorPagina:I,LogoExpandido:T1,DESCR_CST:T30,ConsultaAutenticidade:T300,"
     "sDisplayFormat:T25,iFormato:I,Casas_qCom:I,Casas_vUnCom:I,Mask_qCom:T30,"
     "Mask_vUnCom:T30,LogoCarregado:B,QrCodeCarregado:P,DescricaoViaEstabelec:T30,"
     "QtdeItens:I,ExpandirDadosAdicionaisAuto:T1,ImprimeDescAcrescItem:I,nProt:T30,"
     "dhRecbto:D"},
    {"Duplicatas", "NDup:T60,DVenc:T10,VDup:F,ChaveNFe:T50"},
    {"Inutilizacao", ""},
}};

// Parses one description into fields: "CNPJ:T18" becomes a string field CNPJ of size 18, "vBC:F" a
// float field. A letter outside the listed cases ends up as a date and time field, which is how D
// is handled.
void DefinirColunas(TMemTable& tabela, const std::string& colunas) {
    for (const std::string& coluna : SplitString(colunas, ',')) {
        // An empty description, as for Eventos and Inutilizacao, must give a table without
        // columns.
        if (coluna.empty())
            continue;
        // A piece needs a colon with the type letter right after it. A T must also carry its
        // length, because std::stoi throws when it finds no digits.
        const size_t sep = coluna.find(':');
        const std::string nome = coluna.substr(0, sep);
        const char tipo = coluna[sep + 1];
        const int tamanho = tipo == 'T' ? std::stoi(coluna.substr(sep + 2)) : 0;
        switch (tipo) {
        case 'T':
        // Binary and picture columns are string fields of size 0, since a length is read for T
        // alone; raw bytes are stored as text.
        case 'B':
        case 'P':
            tabela.AddField(nome, TFieldType::ftString, tamanho);
            break;
        case 'F':
            tabela.AddField(nome, TFieldType::ftFloat);
            break;
        case 'I':
            tabela.AddField(nome, TFieldType::ftInteger);
            break;
        default:
            tabela.AddField(nome, TFieldType::ftDateTime);
            break;
        }
    }
}

} // namespace

TQRCodeBitmap PintarQRCode(const std::string& texto) {
    QRcode* simbolo =
        QRcode_encodeData(static_cast<int>(texto.size()),
                          reinterpret_cast<const unsigned char*>(texto.data()), 0, QR_ECLEVEL_L);
    // libqrencode answers null for empty text as well as for text too long for the largest symbol,
    // so both end in this exception.
    if (simbolo == nullptr)
        throw EIpeNFeException("Texto do QR-Code não pode ser codificado (" +
                               std::to_string(texto.size()) + " bytes).");
    TQRCodeBitmap bitmap;
    const int modulos = simbolo->width;
    // Adds one white module on each side: a 21-module symbol gives a 23 by 23 picture.
    bitmap.Width = modulos + 2;
    bitmap.Height = modulos + 2;
    bitmap.Dark.assign(static_cast<size_t>(bitmap.Width * bitmap.Height), 0);
    // The lowest bit of each byte is the colour; the other bits describe the module's role and
    // must be masked off. Module (0, 0) of a 21-module symbol lands at index 1 * 23 + 0 + 1 = 24.
    for (int y = 0; y < modulos; ++y)
        for (int x = 0; x < modulos; ++x)
            if (simbolo->data[y * modulos + x] & 1)
                bitmap.Dark[static_cast<size_t>((y + 1) * bitmap.Width + x + 1)] = 1;
    // The library allocated the symbol, so it is released here, after the last read of its data.
    QRcode_free(simbolo);
    return bitmap;
}

std::string TextoSemAcentos(const std::string& texto) {
    static const std::pair<const char*, char> kAcentos[] = {
        {"ÀÁÂÃÄÅàáâãäå", 'A'}, {"ÈÉÊËèéêë", 'E'}, {"ÌÍÎÏìíîï", 'I'}, {"ÒÓÔÕÖòóôõö", 'O'},
        {"ÙÚÛÜùúûü", 'U'},     {"Çç", 'C'},       {"Ññ", 'N'},       {"Ýýÿ", 'Y'}};
    std::string resultado;
    size_t i = 0;
    while (i < texto.size()) {
        // Keeps where the character began, because NextUtf8CodePoint moves i past it; the bytes
        // between the two are the letter looked up below.
        const size_t inicio = i;
        bool valido = true;
        const uint32_t c = NextUtf8CodePoint(texto, i, valido);
        if (c < 128) {
            const char a = static_cast<char>(c);
            // Subtracting 32 turns an ASCII small letter into its capital. Characters that match
            // neither test vanish without leaving a blank, so "D'Oeste" becomes "DOESTE".
            if (a == ' ' || a == '-' || (a >= '0' && a <= '9'))
                resultado += a;
            else if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z'))
                resultado += static_cast<char>(a >= 'a' ? a - 32 : a);
            continue;
        }
        const std::string letra = texto.substr(inicio, i - inicio);
        // The blank stays for invalid sequences and for characters absent from the table. The
        // search compares whole UTF-8 sequences, so a match cannot start inside another letter:
        // "São" becomes "SAO".
        char trocada = ' ';
        for (const auto& [letras, plana] : kAcentos)
            if (valido && std::string(letras).find(letra) != std::string::npos)
                trocada = plana;
        resultado += trocada;
    }
    return resultado;
}

TIpeNFeFRClass::TIpeNFeFRClass(TIpeNFeDANFEClass* ADANFEClassOwner)
    : FDANFEClassOwner(ADANFEClassOwner) {
    for (const auto& [nome, colunas] : kDataSets) {
        auto tabela = std::make_unique<TMemTable>();
        DefinirColunas(*tabela, colunas);
        FTabelas.push_back(std::move(tabela));
    }
}

TIpeNFeFRClass::~TIpeNFeFRClass() = default;

const std::vector<std::string>& TIpeNFeFRClass::NomesDataSets() {
    // Built once on first use, so the returned reference stays valid for the whole run.
    static const std::vector<std::string> nomes = [] {
        std::vector<std::string> n;
        for (const auto& def : kDataSets)
            n.emplace_back(def.first);
        return n;
    }();
    return nomes;
}

// The pointer still belongs to this module and dies when RecriarTabela replaces that table.
TMemTable* TIpeNFeFRClass::DataSet(const std::string& nome) const {
    const auto& nomes = NomesDataSets();
    for (size_t i = 0; i < nomes.size(); ++i)
        if (SameText(nomes[i], nome))
            return FTabelas[i].get();
    return nullptr;
}

// Gives a loader an emptied table, so rows of the previous document cannot remain. To read rows
// already loaded, use DataSet instead; calling this would erase them.
TMemTable& TIpeNFeFRClass::Tabela(const std::string& nome) const {
    TMemTable* tabela = DataSet(nome);
    if (tabela == nullptr)
        throw EIpeNFeException("Dataset " + nome + " não existe.");
    tabela->EmptyDataSet();
    return *tabela;
}

// Replaces a table by one with other columns at the same index. The name must match exactly, case
// included, and an unknown name changes nothing. The new table is complete before the old one is
// destroyed.
void TIpeNFeFRClass::RecriarTabela(const std::string& nome, const std::string& colunas) {
    const auto& nomes = NomesDataSets();
    for (size_t i = 0; i < nomes.size(); ++i)
        if (nomes[i] == nome) {
            auto tabela = std::make_unique<TMemTable>();
            DefinirColunas(*tabela, colunas);
            FTabelas[i] = std::move(tabela);
        }
}

// The component link is checked at each use, so a printer without one fails only when a loader
// really needs the component.
TIpeNFe& TIpeNFeFRClass::Componente() const {
    if (FDANFEClassOwner == nullptr || FDANFEClassOwner->IpeNFe() == nullptr)
        throw EIpeNFeException("Propriedade IpeNFe não assinalada.");
    return *FDANFEClassOwner->IpeNFe();
}

void TIpeNFeFRClass::CarregaDadosNFe() {
    CarregaParametros();
    // Must run before CarregaDestinatario, which reads the document model from this row to decide
    // whether to write the consumer text.
    CarregaIdentificacao();
    CarregaEmitente();
    CarregaDestinatario();
    CarregaDadosProdutos();
    CarregaCalculoImposto();
    CarregaTransportador();
    CarregaVeiculo();
    CarregaVolumes();
    CarregaDuplicatas();
    CarregaISSQN();
    CarregaLocalRetirada();
    CarregaLocalEntrega();
    CarregaFatura();
    CarregaPagamento();
    CarregaInformacoesAdicionais();
}

std::string TIpeNFeFRClass::TextoQRCode() const {
    if (FNFe == nullptr)
        return std::string();
    // The document's own text is returned as it stands, untrimmed, and needs no linked component;
    // building one below does.
    if (!Trim(FNFe->infNFeSupl.qrCode).empty())
        return FNFe->infNFeSupl.qrCode;
    // A foreign identification takes precedence over the CNPJ or CPF.
    const std::string destinatario =
        !FNFe->Dest.idEstrangeiro.empty() ? FNFe->Dest.idEstrangeiro : FNFe->Dest.CNPJCPF;
    return Componente().GetURLQRCode(FNFe->Ide.cUF, FNFe->Ide.tpAmb, OnlyDigits(FNFe->infNFe.ID),
                                     destinatario, FNFe->Ide.dEmi, FNFe->Total.ICMSTot.vNF,
                                     FNFe->Total.ICMSTot.vICMS, FNFe->signature.DigestValue,
                                     FNFe->infNFe.Versao());
}

namespace DANFEFormato {

std::string Mascara(const std::string& mascara, double valor) {
    static const TFormatSettings brasil = TFormatSettings::Brazilian();
    return FormatFloat(mascara, valor, brasil);
}

std::string Dinheiro(double valor) {
    // Most money columns of an item are zero; the mask gives the same text.
    if (valor == 0)
        return "0,00";
    // For example, 1234.5 gives "1.234,50".
    return Mascara("###,###,##0.00", valor);
}

// Two places give ",0.00". Zero or a negative count gives "0", which has no comma and so asks for
// no thousands separator.
std::string MascaraDecimais(int casas) {
    return casas >= 1 ? ",0." + std::string(static_cast<size_t>(casas), '0') : "0";
}

std::string DataCurta(double data) {
    static const TFormatSettings brasil = TFormatSettings::Brazilian();
    return FormatDateTime("dd/mm/yyyy", data, brasil);
}

std::string DataHora(double data) {
    static const TFormatSettings brasil = TFormatSettings::Brazilian();
    // "nn" stands for minutes, because "mm" is the month.
    return FormatDateTime("dd/mm/yyyy hh:nn:ss", data, brasil);
}

std::string DataHoraSistema(double data) {
    // Read at each call rather than kept in a static, so a change in the system settings shows in
    // the next text.
    const TFormatSettings& s = FormatSettings();
    return FormatDateTime(s.ShortDateFormat + " " + s.LongTimeFormat, data, s);
}

std::string HoraSistema(double data) {
    const TFormatSettings& s = FormatSettings();
    return FormatDateTime(s.LongTimeFormat, data, s);
}

// For example, a;"b;c";d gives the three pieces a, b;c and d.
std::vector<std::string> DividirEstrito(const std::string& texto) {
    std::vector<std::string> pedacos;
    std::string atual;
    size_t i = 0;
    bool inicioDoPedaco = true;
    while (i < texto.size()) {
        const char c = texto[i];
        // A quote counts only as the first character of a piece; later ones are copied as text.
        if (inicioDoPedaco && c == '"') {
            const size_t fim = texto.find('"', i + 1);
            // Without a closing quote the piece takes the rest of the text, semicolons included.
            const size_t ate = fim == std::string::npos ? texto.size() : fim;
            atual += texto.substr(i + 1, ate - i - 1);
            i = ate == texto.size() ? ate : ate + 1;
            // Characters after the closing quote still join this piece until the next semicolon:
            // "b"x gives bx.
            inicioDoPedaco = false;
            continue;
        }
        if (c == ';') {
            pedacos.push_back(atual);
            atual.clear();
            inicioDoPedaco = true;
        } else {
            atual += c;
            inicioDoPedaco = false;
        }
        ++i;
    }
    // Runs even when nothing is pending, so an empty text gives one empty piece.
    pedacos.push_back(atual);
    return pedacos;
}

} // namespace DANFEFormato
