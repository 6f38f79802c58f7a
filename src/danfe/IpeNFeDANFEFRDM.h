#pragma once

// The DANFE report data module: eighteen in-memory tables under the names a DANFE template
// reads, the loaders that fill them from one document (or the event list, or an
// inutilization answer), and the QR-code picture of an NFC-e. Nothing here depends on the
// report engine: TIpeNFeDANFEFR binds these tables to its report.

#include "nfe/nfConversao.h"
#include "nfe/nfConversaoNFe.h"
#include "platform/Currency.h"
#include "platform/MemTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIpeNFe;
class TIpeNFeDANFEClass;
class TNFe;
struct TEventoNFe;
struct TInutNFe;

// A one-pixel-per-module black and white picture of a QR-code symbol with its quiet zone.
struct TQRCodeBitmap {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Dark; // row by row; 1 = black (0, 0, 0), 0 = white (255, 255, 255)
    bool Pixel(int x, int y) const { return Dark[static_cast<size_t>(y * Width + x)] != 0; }
};

// Byte mode (the text's UTF-8 bytes), level L, the smallest version that holds the text, a
// one-module quiet zone. EIpeNFeException when the text does not fit any symbol.
TQRCodeBitmap PintarQRCode(const std::string& texto);

// Municipality names: accented letters as plain capitals, other letters, digits, blanks and
// "-" upper-cased, other non-ASCII characters as blanks, other punctuation dropped.
std::string TextoSemAcentos(const std::string& texto);

class TIpeNFeFRClass {
public:
    explicit TIpeNFeFRClass(TIpeNFeDANFEClass* ADANFEClassOwner);
    ~TIpeNFeFRClass();
    TIpeNFeFRClass(const TIpeNFeFRClass&) = delete;
    TIpeNFeFRClass& operator=(const TIpeNFeFRClass&) = delete;

    // The dataset names, in the order they are bound to a report.
    static const std::vector<std::string>& NomesDataSets();
    // A dataset by name ignoring case; nullptr for a name not in the list.
    TMemTable* DataSet(const std::string& nome) const;

    TIpeNFeDANFEClass* DANFEClassOwner() const { return FDANFEClassOwner; }
    const TNFe* NFe() const { return FNFe; }
    void SetNFe(const TNFe* value) { FNFe = value; }
    void SetEvento(const TEventoNFe* value) { FEvento = value; }
    void SetInutilizacao(const TInutNFe* value) { FInutilizacao = value; }

    // Copies of the printer's settings, made before each preparation.
    bool FExibirTotalTributosItem = false;
    bool FExibeCampoFatura = true;
    std::string FTributosFonte;
    TnfPercentualTributos FTributosPercentual = ptValorProdutos;
    double FTributosPercentualPersonalizado = 0;
    std::string FMarcaDaguaMSG;
    Currency FvTroco;
    bool FDetalhado = false;
    std::string FURLConsultaPublica;
    std::string FDescricaoViaEstabelec;
    TImprimirUnidQtdeValor FImprimirUnQtVlComercial = iuComercial;
    bool FExpandirDadosAdicionaisAuto = false;
    bool FImprimirDadosArma = true;
    bool fQuebraLinhaEmDetalhamentoEspecifico = true;
    bool FIncorporarFontesPdf = true;
    bool FIncorporarBackgroundPdf = true;
    bool FImprimirDadosDocReferenciados = true;

    // Fills every DANFE dataset from the current document, in the fixed order.
    void CarregaDadosNFe();
    void CarregaDadosEventos();
    void CarregaDadosInutilizacao();

    // Document, parameters and parties.
    void CarregaParametros();
    void CarregaIdentificacao();
    void CarregaEmitente();
    void CarregaDestinatario();
    void CarregaLocalRetirada();
    void CarregaLocalEntrega();
    // Items.
    void CarregaDadosProdutos();
    // Totals, payments, transport, billing and additional information.
    void CarregaCalculoImposto();
    void CarregaTransportador();
    void CarregaVeiculo();
    void CarregaVolumes();
    void CarregaDuplicatas();
    void CarregaISSQN();
    void CarregaFatura();
    void CarregaPagamento();
    void CarregaInformacoesAdicionais();

    double CalcularPercentualTributos(double vNF, double vProd, double vTotTrib) const;
    std::string ManterObservacoes(const std::string& texto) const;
    std::string ManterContingencia(const std::string& texto) const;

    // Item helpers.
    std::string ManterVProd(double vDesc, double vProd) const;
    std::string ManterVTotTribItem(double vTotTrib) const;
    double ManterVDesc(double qCom, double vUnCom, double vDesc) const;
    std::string ManterCST(TnfCRT crt, TnfCSOSNIcms csosn, TnfCSTIcms cst) const;
    // The masks of the items' quantities and unit prices, as the parameters set them.
    std::string MascaraQuantidadeItem() const;
    std::string MascaraValorUnitarioItem() const;
    std::string SeparadorDetalhamento() const;
    std::string ManterInfAdProd(int indice, const std::string& infAdProd);
    std::string ManterDescricaoProduto(const std::string& xProd,
                                       const std::string& infAdProd) const;
    std::string ManterValorAproxTributos(int indice) const;
    std::string ManterVeiculoProduto(int indice) const;
    std::string ManterMedicamentos(int indice) const;
    std::string ManterRastro(int indice) const;
    std::string ManterArma(int indice) const;
    std::string ManterCombustivel(int indice) const;

    // The QR text of the current NFC-e: the document's own, else one built by the
    // printer's component.
    std::string TextoQRCode() const;

private:
    struct TDataSetDef;
    TMemTable& Tabela(const std::string& nome) const;
    void RecriarTabela(const std::string& nome, const std::string& colunas);
    TIpeNFe& Componente() const;

    TIpeNFeDANFEClass* FDANFEClassOwner;
    const TNFe* FNFe = nullptr;
    const TEventoNFe* FEvento = nullptr;
    const TInutNFe* FInutilizacao = nullptr;
    std::string fsQuebraLinha = ";";
    std::vector<std::unique_ptr<TMemTable>> FTabelas; // in the order of NomesDataSets()
};

// Shared text rules of the loaders.
namespace DANFEFormato {
// A FormatFloat mask with "," as decimal and "." as thousands separator, whatever the locale.
std::string Mascara(const std::string& mascara, double valor);
// "###,###,##0.00"
std::string Dinheiro(double valor);
// ",0." + n zeros for n >= 1, "0" otherwise.
std::string MascaraDecimais(int casas);
std::string DataCurta(double data);       // DD/MM/YYYY
std::string DataHora(double data);        // DD/MM/YYYY hh:nn:ss
std::string DataHoraSistema(double data); // the system's short date and long time
std::string HoraSistema(double data);     // the system's long time
// Splits at every ";": a piece that begins with a double quote runs to its closing quote,
// two ";" in a row give an empty piece, a final ";" an empty last piece.
std::vector<std::string> DividirEstrito(const std::string& texto);
} // namespace DANFEFormato
