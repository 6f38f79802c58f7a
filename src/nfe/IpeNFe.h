/*
 * Declares the component together with the enums and plain records it works on. Callers fill the
 * records through accessors that return references, then call an operation that reads or completes
 * them in place; the event batch, for example, is filled through EventoNFe() and completed by
 * EnviarEvento. The component owns its document list and configuration but holds the printer only
 * as a link, which Notification clears when the printer goes away.
 */
#pragma once

// The NF-e/NFC-e document component: NF-e configuration, document list, the two-way link to
// one DANFE printer, and the NFC-e QR-code, consultation address and contingency key.
// Signing, schema validation, the tax authority's web services and mail are not part of
// this system: those operations make their cheap checks and then raise EIpeNFeException.

#include "nfe/IpeDFe.h"
#include "nfe/IpeNFeConfiguracoes.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

#include <memory>
#include <string>
#include <vector>

// Forward declarations are enough for a pointer or a reference, but deleting a unique_ptr needs
// the complete type. The constructor and destructor are therefore defined in the source file,
// where TNotasFiscais is known.
class TIpeNFeDANFEClass;
class TNotasFiscais;
class TNFe;

// EnviarEmail moves from stIdle to stNFeEmail and back; SetStatus announces each change.
enum TStatusIpeNFe : uint8_t {
    stIdle,
    stNFeStatusServico,
    stNFeRecepcao,
    stNFeRetRecepcao,
    stNFeConsulta,
    stNFeCancelamento,
    stNFeInutilizacao,
    stNFeRecibo,
    stNFeCadastro,
    stNFeEmail,
    stNFeCCe,
    stNFeEvento,
    stConsNFeDest,
    stDownloadNFe,
    stAdmCSCNFCe,
    stDistDFeInt,
    stEnvioWebService
};

// Results of IdentificaSchema. schNfe also stands for text it did not recognise, and schEnvCCe for
// events whose code has no value of its own.
enum TSchemaNFe : uint8_t {
    schNfe,
    schcancNFe,
    schInutNFe,
    schEnvEventoCancNFe,
    schEnvConfRecebto,
    schEnvEPEC,
    schEnvCCe
};

// Web-service layouts, each with its service name in the services table.
enum TLayOut : uint8_t {
    // The numeric values start at 0 and serve as array positions, so a new layout needs its name
    // at the same place in that table.
    LayNfeRecepcao,
    LayNfeRetRecepcao,
    LayNfeCancelamento,
    LayNfeInutilizacao,
    LayNfeConsulta,
    LayNfeStatusServico,
    LayNfeCadastro,
    LayNFeRecepcaoEvento,
    LayNFeConsNFeDest,
    LayNFeDownloadNFe,
    LayNfeAutorizacao,
    LayNfeRetAutorizacao,
    LayAdministrarCSCNFCe,
    LayDistDFeInt,
    LayNFCeEPEC
};
std::string LayOutParaServico(TLayOut value);

// The event model: request and answer of one event.
struct TInfEventoCollectionItem {
    std::string Id;
    // When empty, EnviarEvento fills it with the key of the first loaded note; when set, it
    // selects the note that supplies the other missing fields.
    std::string Chave;
    std::string CNPJ;
    int cOrgao = 0;
    // Overwritten with the configured environment before sending, so a value set by the caller
    // does not last.
    TnfTipoAmbiente tpAmb = taProducao;
    TDateTime dhEvento = 0;
    TnfTpEvento tpEvento = teCCe;
    // Zero means not set and becomes 1 in EnviarEvento; a later event of the same kind must bring
    // its own number.
    int nSeqEvento = 0;
    std::string versaoEvento;
    std::string xCorrecao;
    std::string xCondUso;
    std::string xJust;
    // For a cancellation left empty here, the protocol of the matching note is used.
    std::string nProt;
    // The authority's answer.
    int cStat = 0;
    std::string xMotivo;
    std::string nProtRetorno;
    TDateTime dhRegEvento = 0;
};

// The batch passed to EnviarEvento, which accepts 1 to 20 entries and stores the batch number it
// was given.
struct TEventoNFe {
    int idLote = 0;
    std::vector<TInfEventoCollectionItem> Evento;
};

// Holds its own batch, separate from the component's event batch until EnviarCartaCorrecao copies
// the entries over.
struct TCartaCorrecao {
    TEventoNFe CCe;
};

// The answer to an inutilization of a number range.
struct TInutNFe {
    std::string Id;
    std::string CNPJ;
    std::string nProt;
    int Modelo = 0;
    int Serie = 0;
    int Ano = 0;
    int NumeroInicial = 0;
    int NumeroFinal = 0;
    std::string Justificativa;
    std::string versao;
    TnfTipoAmbiente TpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    TDateTime dhRecbto = 0;
};

struct TDownload {
    std::vector<std::string> Chaves;
};
// These three types have no fields; their accessors on the component return references to empty
// objects.
struct TRetDownloadNFe {};
struct TRetDistDFeInt {};
struct TWebServicesNFe {};

class TIpeNFe : public TIpeDFe {
public:
    explicit TIpeNFe(TComponent* AOwner = nullptr);
    ~TIpeNFe() override;

    std::string About() const override { return "IpeNFe Ver: 2.0.0a"; }

    // Hides the base accessor to return the NF-e type. The unchecked cast is valid because
    // CriarConfiguracoes creates exactly that type, so the two must change together. A const
    // component still gives a modifiable configuration.
    TConfiguracoesNFe& Configuracoes() const {
        return static_cast<TConfiguracoesNFe&>(TIpeDFe::Configuracoes());
    }
    // The list is created in the constructor and released in the destructor, so the reference is
    // valid only during the component's life.
    TNotasFiscais& NotasFiscais() const { return *FNotasFiscais; }
    // Corrections go into CCe.Evento before EnviarCartaCorrecao is called.
    TCartaCorrecao& CartaCorrecao() { return FCartaCorrecao; }
    // EnviarCartaCorrecao replaces the entries of this batch, so events still needed must be kept
    // elsewhere before that call.
    TEventoNFe& EventoNFe() { return FEventoNFe; }
    TInutNFe& InutNFe() { return FInutNFe; }
    TDownload& DownloadNFe() { return FDownloadNFe; }
    TRetDownloadNFe& RetDownloadNFe() { return FRetDownloadNFe; }
    TRetDistDFeInt& RetDistDFeInt() { return FRetDistDFeInt; }
    TWebServicesNFe& WebServices() { return FWebServices; }
    TStatusIpeNFe Status() const { return FStatus; }
    // Raises OnStatusChange only when the value really changes.
    void SetStatus(TStatusIpeNFe stNewStatus);

    TIpeNFeDANFEClass* DANFE() const { return FDANFE; }
    // Links both ways: the printer's IpeNFe becomes this component and the previous partner
    // of either side is cleared.
    void SetDANFE(TIpeNFeDANFEClass* value);

    // NFC-e addresses and contingency key -----------------------------------------------
    std::string GetURLQRCode(int CUF, TnfTipoAmbiente TipoAmbiente, const std::string& AChaveNFe,
                             const std::string& Destinatario, TDateTime DataHoraEmissao,
                             Currency ValorTotalNF, Currency ValorTotalICMS,
                             const std::string& DigestValue, double Versao);
    // Versao is the version number of the XML layout, from which the QR-code version is derived.
    std::string GetURLConsultaNFCe(int CUF, TnfTipoAmbiente TipoAmbiente, double Versao);
    // Returns the key with its check digit already appended.
    std::string GerarChaveContingencia(const TNFe& FNFe) const;
    TnfVersaoQrCode AjustarVersaoQRCode(TnfVersaoQrCode AVersaoQRCode,
                                        TnfVersaoDF AVersaoXML) const;

    // Status and codes -----------------------------------------------------------------
    bool CstatConfirmada(int AValue) const;
    // Gives the same answer as CstatConfirmada.
    bool CstatProcessado(int AValue) const;
    bool CstatCancelada(int AValue) const;
    bool EhAutorizacao(TnfVersaoDF AVersao, TnfModeloDF AModelo, int AUFCodigo) const;
    TSchemaNFe IdentificaSchema(const std::string& AXML) const;
    std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);
    std::string GetNomeModeloDFe() const override;
    std::string GetNameSpaceURI() const override;
    // Returns an empty string for a service that has no schema.
    std::string NomeSchemaDoServico(const std::string& NomeServico) const override;

    using TIpeDFe::LerServicoDeParams;
    using TIpeDFe::LerVersaoDeParams;
    // Declaring these overloads would hide the inherited functions of the same name; the using
    // lines above keep both sets callable on this class.
    std::string LerVersaoDeParams(TLayOut LayOutServico);
    void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                            std::string& Servico, std::string& SoapAction);

    // Off the printing road ------------------------------------------------------------
    bool Enviar(int ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    // The batch text is the form the integer overload converts to; the defaults are repeated so
    // that both forms can be called alike.
    bool Enviar(const std::string& ALote, bool Imprimir = true, bool Sincrono = false,
                bool Zipado = false);
    bool Cancelamento(const std::string& AJustificativa, int ALote = 0);
    // The key may be omitted only when at least one note is loaded.
    bool Consultar(const std::string& AChave = "");
    // Ends in EnviarEvento, so the same limit of 20 events applies.
    bool EnviarCartaCorrecao(int idLote);
    bool EnviarEvento(int idLote);
    bool ConsultaNFeDest(const std::string& CNPJ, int IndNFe, int IndEmi,
                         const std::string& ultNSU);
    bool Download();
    bool AdministrarCSC(const std::string& ARaizCNPJ, int AIndOP, int AIdCSC,
                        const std::string& ACodigoCSC);
    // AultNSU, ANSU and AchNFe are alternative search values; the three variants below fill one
    // each.
    bool DistribuicaoDFe(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU,
                         const std::string& ANSU, const std::string& AchNFe = "");
    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                  const std::string& AultNSU);
    bool DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF, const std::string& ANSU);
    bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF,
                                    const std::string& AchNFe);
    bool Inutilizar(const std::string& ACNPJ, const std::string& AJustificativa, int AAno,
                    int ASerie, int ANumInicial, int ANumFinal);
    // The status is stNFeEmail during the call and stIdle afterwards, even when sending fails.
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                     const std::vector<std::string>* sMensagem = nullptr,
                     const std::vector<std::string>* sCC = nullptr,
                     const std::vector<std::string>* Anexos = nullptr,
                     const std::string* StreamNFe = nullptr, const std::string& NomeArq = "",
                     const std::vector<std::string>* sReplyTo = nullptr) override;
    // Needs a linked printer to produce the PDF that it adds to the attachments.
    void EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                           const std::vector<std::string>* sMensagem = nullptr,
                           const std::vector<std::string>* sCC = nullptr,
                           const std::vector<std::string>* Anexos = nullptr,
                           const std::vector<std::string>* sReplyTo = nullptr);
    void ImprimirEvento();
    void ImprimirEventoPDF();
    void ImprimirInutilizacao();
    void ImprimirInutilizacaoPDF();

protected:
    // The return type is the base pointer because unique_ptr results cannot be covariant; the
    // object must still be a TConfiguracoesNFe for the accessor above.
    std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // False when the DANFE check was reported and handled by the log handler.
    bool VerificarDANFE();

    // Not owned. SetDANFE keeps it in step with the printer's own link and asks for a notification
    // when the printer is freed.
    TIpeNFeDANFEClass* FDANFE = nullptr;
    // Owned; it receives this component on creation and is released before the remaining members.
    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    TCartaCorrecao FCartaCorrecao;
    // Shared by the event operations and the event mail, which takes the attachment name from the
    // first entry.
    TEventoNFe FEventoNFe;
    TInutNFe FInutNFe;
    TDownload FDownloadNFe;
    TRetDistDFeInt FRetDistDFeInt;
    TWebServicesNFe FWebServices;
    TRetDownloadNFe FRetDownloadNFe;
    TStatusIpeNFe FStatus = stIdle;
};
