/*
 * Settings are held in two parts, general and files, each extending its DFe counterpart with NF-e
 * fields. TConfiguracoesNFe supplies the factories for both parts and narrows the base getters to
 * the NF-e types, so callers reach the extra fields without casting. Plain fields are read and
 * written inline, while each part has its own Assign, GravarIni and LerIni, which override the
 * base versions. The fields carry defaults here, so a new object has values before any INI is
 * read.
 */
#pragma once

// Configuration of the NF-e component: the DFe configuration with the NF-e general part
// (model, layout version, NFC-e security code, QR-code version) and files part.

#include "nfe/IpeDFeConfiguracoes.h"

#include <string>

// Event types of the layout, with their six-digit codes and descriptions.
enum TnfTpEvento : uint8_t {
    // Values count up from 0 and are not the six-digit event codes, so a cast to a number gives
    // the position in this list. TpEventoParaCodigo gives the code itself.
    teCCe,
    teCancelamento,
    teManifDestConfirmacao,
    teManifDestCiencia,
    teManifDestDesconhecimento,
    teManifDestOperNaoRealizada,
    teEPECNFe
};
std::string TpEventoParaCodigo(TnfTpEvento value);
std::string TpEventoParaDescricao(TnfTpEvento value);

class TGeralConfNFe : public TGeralConf {
public:
    explicit TGeralConfNFe(TConfiguracoes* AConfiguracoes);

    TnfModeloDF ModeloDF() const { return FModeloDF; }
    void SetModeloDF(TnfModeloDF value);
    // The model is held twice, as an enum and as a number, and this number has no setter of its
    // own. The two fields must agree, as their defaults moNFe and 55 do.
    int ModeloDFCodigo() const { return FModeloDFCodigo; }
    TnfVersaoDF VersaoDF() const { return FVersaoDF; }
    void SetVersaoDF(TnfVersaoDF value) { FVersaoDF = value; }
    bool AtualizarXMLCancelado() const { return FAtualizarXMLCancelado; }
    void SetAtualizarXMLCancelado(bool value) { FAtualizarXMLCancelado = value; }
    // Empty until a value is set, so the six-digit form cannot be assumed on a new object.
    const std::string& IdCSC() const { return FIdCSC; }
    // Kept as six digits: the value's integer left-padded with zeros (0 when not numeric).
    void SetIdCSC(const std::string& value);
    const std::string& CSC() const { return FCSC; }
    void SetCSC(const std::string& value);
    // Two characters put in the middle of the QR-code token built when no CSC is set.
    const std::string& ConstanteTokenCSC() const { return FConstanteTokenCSC; }
    void SetConstanteTokenCSC(const std::string& value) { FConstanteTokenCSC = value; }
    TnfVersaoQrCode VersaoQRCode() const { return FVersaoQRCode; }
    void SetVersaoQRCode(TnfVersaoQrCode value) { FVersaoQRCode = value; }
    bool CamposFatObrigatorios() const { return FCamposFatObrigatorios; }
    void SetCamposFatObrigatorios(bool value) { FCamposFatObrigatorios = value; }

    static constexpr const char* ConstanteTokenCSCPadrao = "93";

    // The parameter has the base type, so the fields added by this class can be read from it only
    // after a cast to TGeralConfNFe.
    void Assign(const TGeralConf& DeGeralConf) override;
    void GravarIni(TMemIniFile& AIni) const override;
    void LerIni(const TMemIniFile& AIni) override;

private:
    TnfModeloDF FModeloDF = moNFe;
    int FModeloDFCodigo = 55;
    TnfVersaoDF FVersaoDF = ve310;
    bool FAtualizarXMLCancelado = false;
    std::string FIdCSC;
    std::string FCSC;
    std::string FConstanteTokenCSC = ConstanteTokenCSCPadrao;
    TnfVersaoQrCode FVersaoQRCode = veqr000;
    bool FCamposFatObrigatorios = true;
};

struct TDownloadConfNFe {
    std::string PathDownload;
    bool SepararPorNome = false;
    // Copies both fields as they are, without trimming the path.
    void Assign(const TDownloadConfNFe& source) { *this = source; }
};

class TArquivosConfNFe : public TArquivosConf {
public:
    explicit TArquivosConfNFe(TConfiguracoes* AConfiguracoes);

    // Chooses the date that builds dated folders: true takes the document's issue date, false the
    // current time. Both NotaFiscal::CalcularNomeArquivoCompleto and TIpeNFeDANFEClass::PathPDF
    // follow it, so XML and PDF stay under the same rule.
    bool EmissaoPathNFe() const { return FEmissaoPathNFe; }
    void SetEmissaoPathNFe(bool value) { FEmissaoPathNFe = value; }
    bool SalvarEvento() const { return FSalvarEvento; }
    void SetSalvarEvento(bool value) { FSalvarEvento = value; }
    bool SalvarApenasNFeProcessadas() const { return FSalvarApenasNFeProcessadas; }
    void SetSalvarApenasNFeProcessadas(bool value) { FSalvarApenasNFeProcessadas = value; }
    bool NormatizarMunicipios() const { return FNormatizarMunicipios; }
    void SetNormatizarMunicipios(bool value) { FNormatizarMunicipios = value; }
    const std::string& PathNFe() const { return FPathNFe; }
    void SetPathNFe(const std::string& value) { FPathNFe = value; }
    const std::string& PathInu() const { return FPathInu; }
    void SetPathInu(const std::string& value) { FPathInu = value; }
    const std::string& PathEvento() const { return FPathEvento; }
    void SetPathEvento(const std::string& value) { FPathEvento = value; }
    const std::string& PathArquivoMunicipios() const { return FPathArquivoMunicipios; }
    void SetPathArquivoMunicipios(const std::string& value) { FPathArquivoMunicipios = value; }
    TDownloadConfNFe& DownloadNFe() { return FDownloadNFe; }
    const TDownloadConfNFe& DownloadNFe() const { return FDownloadNFe; }

    // The path getters are not const, so they need a modifiable configuration object, which
    // TConfiguracoesNFe::Arquivos returns even from a const owner.
    std::string GetPathNFe(TDateTime Data = 0, const std::string& CNPJ = "", int Modelo = 0);
    std::string GetPathInu(const std::string& CNPJ = "");
    std::string GetPathEvento(TnfTpEvento tipoEvento, const std::string& CNPJ = "",
                              TDateTime Data = 0);
    std::string GetPathDownload(const std::string& xNome = "", const std::string& CNPJ = "",
                                TDateTime Data = 0);

    void Assign(const TArquivosConf& DeArquivosConf) override;
    void GravarIni(TMemIniFile& AIni) const override;
    void LerIni(const TMemIniFile& AIni) override;

private:
    bool FEmissaoPathNFe = false;
    bool FSalvarEvento = false;
    bool FSalvarApenasNFeProcessadas = false;
    bool FNormatizarMunicipios = false;
    std::string FPathNFe;
    std::string FPathInu;
    std::string FPathEvento;
    std::string FPathArquivoMunicipios;
    TDownloadConfNFe FDownloadNFe;
};

class TConfiguracoesNFe : public TConfiguracoes {
public:
    explicit TConfiguracoesNFe(TComponent* AOwner);

    // Hides the base getter of the same name. The static_cast has no runtime check, so it holds
    // only while CriarGeralConf creates a TGeralConfNFe or a class derived from it; Arquivos
    // depends on CriarArquivosConf in the same way.
    TGeralConfNFe& Geral() const { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
    TArquivosConfNFe& Arquivos() const {
        return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos());
    }

protected:
    // A virtual call made inside the base constructor would not reach these overrides, so the
    // parts have to be created after the base constructor has finished.
    std::unique_ptr<TGeralConf> CriarGeralConf() override;
    std::unique_ptr<TArquivosConf> CriarArquivosConf() override;
};
