/*
 * Holds the NF-e settings in two parts, general options and file locations, under a root that
 * creates both and names their INI section. Each part copies, writes and reads the base settings
 * first and then adds its own. Reading passes the current value as the default for each key, so
 * settings absent from a file are kept. The path methods combine the configured folders with
 * model, taxpayer and date through the inherited GetPath.
 */
#include "nfe/IpeNFeConfiguracoes.h"

#include "nfe/IpeDFe.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <cctype>
#include <filesystem>

namespace {

// Code and description of one event type. The description also serves as a folder name in
// GetPathEvento.
struct EventoInfo {
    const char* codigo;
    const char* descricao;
};

// Read by position with the TnfTpEvento value, so the rows must follow the order of that enum.
constexpr EventoInfo Eventos[] = {
    {"110110", "Carta de Correção"},
    {"110111", "Cancelamento"},
    {"210200", "Confirmação da Operação"},
    {"210210", "Ciência da Operação"},
    {"210220", "Desconhecimento da Operação"},
    {"210240", "Operação não Realizada"},
    {"110140", "EPEC"},
};

} // namespace

// Indexes the table without a range check; the value must be one of the enumerators that has a
// row.
std::string TpEventoParaCodigo(TnfTpEvento value) {
    return Eventos[value].codigo;
}

std::string TpEventoParaDescricao(TnfTpEvento value) {
    return Eventos[value].descricao;
}

// General ----------------------------------------------------------------------------------

TGeralConfNFe::TGeralConfNFe(TConfiguracoes* AConfiguracoes) : TGeralConf(AConfiguracoes) {}

// Keeps the enum and its numeric code in step, so the model should change only through here. A
// code text that is not numeric gives 0.
void TGeralConfNFe::SetModeloDF(TnfModeloDF value) {
    FModeloDF = value;
    FModeloDFCodigo = StrToIntDef(ModeloDFParaCodigo(value), 0);
}

// Normalises the identifier to six characters: "1" becomes "000001", text that is not a number
// becomes "000000", and "1234567" is cut to "123456". Text equal to the stored value returns at
// once.
void TGeralConfNFe::SetIdCSC(const std::string& value) {
    if (value == FIdCSC) {
        return;
    }
    int64_t numero = 0;
    if (!TryStrToInt64(value, numero)) {
        numero = 0;
    }
    FIdCSC = LeftStr(PadLeft(IntToStr(numero), 6, '0'), 6);
}

// Spaces around the code are removed because it enters the QR-code hash as it is stored, and one
// stray space would change the result.
void TGeralConfNFe::SetCSC(const std::string& value) {
    if (value == FCSC) {
        return;
    }
    FCSC = Trim(value);
}

void TGeralConfNFe::Assign(const TGeralConf& DeGeralConf) {
    TGeralConf::Assign(DeGeralConf);
    // The pointer cast gives null when the source is not an NF-e configuration; then only the base
    // settings are copied.
    if (const auto* de = dynamic_cast<const TGeralConfNFe*>(&DeGeralConf)) {
        // The setters are used instead of the fields so that the numeric model code and the
        // normalised identifier follow along.
        SetModeloDF(de->ModeloDF());
        SetVersaoDF(de->VersaoDF());
        SetAtualizarXMLCancelado(de->AtualizarXMLCancelado());
        SetIdCSC(de->IdCSC());
        SetCSC(de->CSC());
        SetConstanteTokenCSC(de->ConstanteTokenCSC());
        SetVersaoQRCode(de->VersaoQRCode());
        SetCamposFatObrigatorios(de->CamposFatObrigatorios());
    }
}

void TGeralConfNFe::GravarIni(TMemIniFile& AIni) const {
    TGeralConf::GravarIni(AIni);
    const std::string& secao = fpConfiguracoes->SessaoIni();
    AIni.WriteString(secao, "IdCSC", FIdCSC);
    // Enums are saved as integers, so reordering their values would change the meaning of files
    // already written.
    AIni.WriteInteger(secao, "ModeloDF", FModeloDF);
    AIni.WriteInteger(secao, "VersaoDF", FVersaoDF);
    AIni.WriteBool(secao, "AtualizarXMLCancelado", FAtualizarXMLCancelado);
    AIni.WriteInteger(secao, "VersaoQRCode", FVersaoQRCode);
    AIni.WriteBool(secao, "CamposFatObrigatorios", FCamposFatObrigatorios);
}

// Values pass through the setters, so an identifier typed by hand as "1" is padded just as one set
// in code.
void TGeralConfNFe::LerIni(const TMemIniFile& AIni) {
    TGeralConf::LerIni(AIni);
    const std::string& secao = fpConfiguracoes->SessaoIni();
    SetIdCSC(AIni.ReadString(secao, "IdCSC", FIdCSC));
    // The integer from the file is checked against the last enumerator, with the current value
    // given as fallback. A new highest enumerator must also be put here, and likewise in the two
    // calls below.
    SetModeloDF(EnumDeInteiro(AIni.ReadInteger(secao, "ModeloDF", FModeloDF), moNFCe, FModeloDF));
    SetVersaoDF(EnumDeInteiro(AIni.ReadInteger(secao, "VersaoDF", FVersaoDF), ve400, FVersaoDF));
    SetAtualizarXMLCancelado(AIni.ReadBool(secao, "AtualizarXMLCancelado", FAtualizarXMLCancelado));
    SetVersaoQRCode(EnumDeInteiro(AIni.ReadInteger(secao, "VersaoQRCode", FVersaoQRCode), veqr200,
                                  FVersaoQRCode));
    SetCamposFatObrigatorios(AIni.ReadBool(secao, "CamposFatObrigatorios", FCamposFatObrigatorios));
    // The security code and the token constant are secrets: read when a file holds them,
    // never written.
    SetCSC(AIni.ReadString(secao, "CSC", FCSC));
    SetConstanteTokenCSC(AIni.ReadString(secao, "ConstanteTokenCSC", FConstanteTokenCSC));
}

// Files ------------------------------------------------------------------------------------

TArquivosConfNFe::TArquivosConfNFe(TConfiguracoes* AConfiguracoes)
    : TArquivosConf(AConfiguracoes) {}

// Model 0 means the component decides, with "NFe" when there is no component. Any number other
// than 0, 55 or 65 leaves the name empty. The name goes to GetPath twice, as two separate
// arguments.
std::string TArquivosConfNFe::GetPathNFe(TDateTime Data, const std::string& CNPJ, int Modelo) {
    std::string modelo;
    if (Modelo == 55) {
        modelo = "NFe";
    } else if (Modelo == 65) {
        modelo = "NFCe";
    } else if (Modelo == 0) {
        TIpeDFe* componente = Componente();
        modelo = componente ? componente->GetNomeModeloDFe() : "NFe";
    }
    return GetPath(FPathNFe, modelo, CNPJ, Data, modelo);
}

// Date 0 is passed because this method receives none.
std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ) {
    return GetPath(FPathInu, "Inu", CNPJ, 0, "");
}

// With literals enabled, each event type gets its own subfolder below the path from GetPath.
std::string TArquivosConfNFe::GetPathEvento(TnfTpEvento tipoEvento, const std::string& CNPJ,
                                            TDateTime Data) {
    std::string pasta = GetPath(FPathEvento, "Evento", CNPJ, Data, "");
    if (AdicionarLiteral()) {
        pasta = IncludeTrailingPathDelimiter(pasta) + TpEventoParaDescricao(tipoEvento);
        // The subfolder is appended after GetPath has returned, so it is created here. A folder
        // that already exists is not an error.
        std::filesystem::create_directories(std::filesystem::path(pasta));
    }
    return pasta;
}

std::string TArquivosConfNFe::GetPathDownload(const std::string& xNome, const std::string& CNPJ,
                                              TDateTime Data) {
    // The default is stored in the setting on first use, so GravarIni will save it and later
    // changes of PathSalvar() no longer affect it.
    if (FDownloadNFe.PathDownload.empty()) {
        FDownloadNFe.PathDownload = PathSalvar();
    }
    std::string base = FDownloadNFe.PathDownload;
    if (FDownloadNFe.SepararPorNome && !xNome.empty()) {
        std::string nome;
        // Keeps only letters and digits so the name can be used as a folder. In the default C
        // locale the bytes of accented UTF-8 letters are dropped: "Loja São 1" gives "LojaSo1".
        // The unsigned type is needed because isalnum is undefined for negative values.
        for (unsigned char ch : xNome) {
            if (std::isalnum(ch)) {
                nome += static_cast<char>(ch);
            }
        }
        base = IncludeTrailingPathDelimiter(base) + nome;
    }
    return GetPath(base, "Down", CNPJ, Data, "");
}

// Copies the fields directly, as none of them has a value derived from it; a source of another
// type supplies the base part only.
void TArquivosConfNFe::Assign(const TArquivosConf& DeArquivosConf) {
    TArquivosConf::Assign(DeArquivosConf);
    if (const auto* de = dynamic_cast<const TArquivosConfNFe*>(&DeArquivosConf)) {
        FEmissaoPathNFe = de->FEmissaoPathNFe;
        FSalvarEvento = de->FSalvarEvento;
        FSalvarApenasNFeProcessadas = de->FSalvarApenasNFeProcessadas;
        FNormatizarMunicipios = de->FNormatizarMunicipios;
        FPathNFe = de->FPathNFe;
        FPathInu = de->FPathInu;
        FPathEvento = de->FPathEvento;
        FPathArquivoMunicipios = de->FPathArquivoMunicipios;
        FDownloadNFe.Assign(de->FDownloadNFe);
    }
}

// The key names must match those in LerIni exactly, otherwise a saved value is silently replaced
// by the current one on reading.
void TArquivosConfNFe::GravarIni(TMemIniFile& AIni) const {
    TArquivosConf::GravarIni(AIni);
    const std::string& secao = fpConfiguracoes->SessaoIni();
    AIni.WriteBool(secao, "SalvarEvento", FSalvarEvento);
    AIni.WriteBool(secao, "SalvarApenasNFeProcessadas", FSalvarApenasNFeProcessadas);
    AIni.WriteBool(secao, "EmissaoPathNFe", FEmissaoPathNFe);
    AIni.WriteBool(secao, "NormatizarMunicipios", FNormatizarMunicipios);
    AIni.WriteString(secao, "PathNFe", FPathNFe);
    AIni.WriteString(secao, "PathInu", FPathInu);
    AIni.WriteString(secao, "PathEvento", FPathEvento);
    AIni.WriteString(secao, "PathArquivoMunicipios", FPathArquivoMunicipios);
    // The download settings share the section with the others; the "Download." prefix keeps their
    // keys apart.
    AIni.WriteString(secao, "Download.PathDownload", FDownloadNFe.PathDownload);
    AIni.WriteBool(secao, "Download.SepararPorNome", FDownloadNFe.SepararPorNome);
}

// Paths are taken as written in the file; no folder is checked or created until a path method
// needs it.
void TArquivosConfNFe::LerIni(const TMemIniFile& AIni) {
    TArquivosConf::LerIni(AIni);
    const std::string& secao = fpConfiguracoes->SessaoIni();
    FSalvarEvento = AIni.ReadBool(secao, "SalvarEvento", FSalvarEvento);
    FSalvarApenasNFeProcessadas =
        AIni.ReadBool(secao, "SalvarApenasNFeProcessadas", FSalvarApenasNFeProcessadas);
    FEmissaoPathNFe = AIni.ReadBool(secao, "EmissaoPathNFe", FEmissaoPathNFe);
    FNormatizarMunicipios = AIni.ReadBool(secao, "NormatizarMunicipios", FNormatizarMunicipios);
    FPathNFe = AIni.ReadString(secao, "PathNFe", FPathNFe);
    FPathInu = AIni.ReadString(secao, "PathInu", FPathInu);
    FPathEvento = AIni.ReadString(secao, "PathEvento", FPathEvento);
    FPathArquivoMunicipios =
        AIni.ReadString(secao, "PathArquivoMunicipios", FPathArquivoMunicipios);
    FDownloadNFe.PathDownload =
        AIni.ReadString(secao, "Download.PathDownload", FDownloadNFe.PathDownload);
    FDownloadNFe.SepararPorNome =
        AIni.ReadBool(secao, "Download.SepararPorNome", FDownloadNFe.SepararPorNome);
}

// Root -------------------------------------------------------------------------------------

TConfiguracoesNFe::TConfiguracoesNFe(TComponent* AOwner) : TConfiguracoes(AOwner, AdiarPartes{}) {
    // Called here and not in the base constructor because virtual calls made there would not reach
    // the two factory methods below. It comes before WebServices() is used.
    CriarPartes();
    // Both parts ask for this name each time they read or write, so setting it after they are
    // created is early enough.
    FSessaoIni = "NFe";
    WebServices().ResourceName = "IpeNFeServicos";
}

// Supplies the NF-e general part, which adds the QR-code and security-code settings to the base
// ones. It receives the root because it needs the section name.
std::unique_ptr<TGeralConf> TConfiguracoesNFe::CriarGeralConf() {
    return std::make_unique<TGeralConfNFe>(this);
}

// Supplies the file part, whose path methods know the NF-e folders for notes, events, number
// voiding and downloads.
std::unique_ptr<TArquivosConf> TConfiguracoesNFe::CriarArquivosConf() {
    return std::make_unique<TArquivosConfNFe>(this);
}
