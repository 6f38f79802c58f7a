/*
 * Common ground of the fiscal document components: holds the configuration, finds service
 * addresses and schema files, and saves XML. Inicializar builds the configuration and passes its
 * certificate, proxy and library settings to FSSL. Service look-ups fill FPIniParams on first use
 * and follow redirects from section to section; schema look-ups work on a cached list of file
 * names. Both receive the wanted version by reference and replace it with the best one found that
 * is not above it. Failures in saving go through GerarException, which lets the log handler take
 * them over before anything is raised.
 */
#include "nfe/IpeDFe.h"

#include "nfe/IpeDFeArquivo.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

const char* const QuebraLinha = "\n";

std::string VersaoComDuasCasas(double versao) {
    return FormatFloat("0.00", versao, TFormatSettings::Invariant());
}

// Unreadable text counts as 0, which the version searches below never choose, since a candidate
// must exceed a best value that starts at 0.
double NumeroOuZero(const std::string& texto) {
    double valor = 0;
    return TryStrToFloatAnySeparator(texto, valor) ? valor : 0;
}

} // namespace

// Returns the declaration up to and including its "?>". White space before it is skipped; a
// declaration that is never closed counts as none.
std::string DeclaracaoXML(const std::string& texto) {
    const size_t inicio = texto.find_first_not_of(" \t\r\n");
    if (inicio == std::string::npos || texto.compare(inicio, 5, "<?xml") != 0) {
        return {};
    }
    const size_t fim = texto.find("?>", inicio);
    return fim == std::string::npos ? std::string() : texto.substr(inicio, fim + 2 - inicio);
}

// The result is in lower case, because the whole declaration is lowered before the search. Either
// quote is accepted, as is white space around "=": encoding = 'ISO-8859-1' gives "iso-8859-1". A
// missing, unquoted or unclosed value gives an empty text.
std::string CodificacaoDeclarada(const std::string& declaracao) {
    const std::string texto = LowerCase(declaracao);
    size_t at = texto.find("encoding");
    if (at == std::string::npos) {
        return {};
    }
    // 8 is the length of "encoding".
    at = texto.find_first_not_of(" \t\r\n", at + 8);
    if (at == std::string::npos || texto[at] != '=') {
        return {};
    }
    at = texto.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos || (texto[at] != '"' && texto[at] != '\'')) {
        return {};
    }
    const size_t fim = texto.find(texto[at], at + 1);
    return fim == std::string::npos ? std::string() : texto.substr(at + 1, fim - at - 1);
}

// Changes just the declaration; the bytes of the text are not converted, so the text must already
// be UTF-8. A declaration without an encoding is replaced as well, because its empty result
// differs from "utf-8".
std::string ComDeclaracaoUTF8(const std::string& texto) {
    static const std::string declaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string declaracao = DeclaracaoXML(texto);
    if (declaracao.empty()) {
        return declaracaoUTF8 + texto;
    }
    if (CodificacaoDeclarada(declaracao) == "utf-8") {
        return texto;
    }
    // Cuts from the end of the old declaration, which also drops white space in front of it;
    // nothing may precede an XML declaration.
    return declaracaoUTF8 + texto.substr(texto.find(declaracao) + declaracao.size());
}

void OperacaoNaoSuportada(const std::string& Operacao) {
    throw EIpeNFeException("Operação não suportada por este sistema: " + Operacao + ".");
}

// Does not create the configuration. Code that uses this constructor has to call Inicializar
// before any method that reads FConfiguracoes.
TIpeDFe::TIpeDFe(TComponent* AOwner, AdiarInicio) : TComponent(AOwner) {}

TIpeDFe::TIpeDFe(TComponent* AOwner) : TIpeDFe(AOwner, AdiarInicio{}) {
    Inicializar();
}

// Going through the setters withdraws this object's free notifications, so that neither component
// goes on referring to it after its destruction.
TIpeDFe::~TIpeDFe() {
    SetMAIL(nullptr);
    SetIntegrador(nullptr);
}

// The configuration has to be created first, as the FSSL settings and the services file name are
// read from it. FPSeparadorVersaoSchema is set here too, and the schema look-ups depend on it.
void TIpeDFe::Inicializar() {
    FPSeparadorVersaoSchema = "_v";
    FConfiguracoes = CriarConfiguracoes();
    FConfiguracoes->SetName("Configuracoes");
    FConfiguracoes->SetSubComponent(true);

    FSSL.ArquivoPFX = FConfiguracoes->Certificados().ArquivoPFX();
    FSSL.DadosPFX = FConfiguracoes->Certificados().DadosPFX();
    FSSL.NameSpaceURI = GetNameSpaceURI();
    FSSL.NumeroSerie = FConfiguracoes->Certificados().NumeroSerie();
    FSSL.Senha = FConfiguracoes->Certificados().Senha();
    FSSL.ProxyHost = FConfiguracoes->WebServices().ProxyHost();
    FSSL.ProxyPass = FConfiguracoes->WebServices().ProxyPass();
    FSSL.ProxyPort = FConfiguracoes->WebServices().ProxyPort();
    FSSL.ProxyUser = FConfiguracoes->WebServices().ProxyUser();
    FSSL.TimeOut = FConfiguracoes->WebServices().TimeOut();
    FSSL.TimeOutPorThread = FConfiguracoes->WebServices().TimeOutPorThread();
    FSSL.SSLCryptLib = FConfiguracoes->Geral().SSLCryptLib();
    FSSL.SSLHttpLib = FConfiguracoes->Geral().SSLHttpLib();
    FSSL.SSLXmlSignLib = FConfiguracoes->Geral().SSLXmlSignLib();

    // Opened on the services file for its content's sake only: the store is refilled from
    // WebServices.Params before the first look-up.
    const std::string iniServicos = FConfiguracoes->Arquivos().IniServicos();
    // With an error code, a path that cannot be examined counts as no file instead of raising an
    // exception during construction.
    std::error_code ec;
    if (!iniServicos.empty() && std::filesystem::is_regular_file(iniServicos, ec)) {
        FPIniParams = TMemIniFile(iniServicos);
    }
    FPIniParamsCarregado = false;
}

std::unique_ptr<TConfiguracoes> TIpeDFe::CriarConfiguracoes() {
    return std::make_unique<TConfiguracoes>(this);
}

// Drops the pointer to a mail or integrator component that is going away. The fields are cleared
// directly, since the setters would call RemoveFreeNotification on a component already being
// removed.
void TIpeDFe::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove) {
        return;
    }
    if (FMAIL != nullptr && AComponent == FMAIL) {
        FMAIL = nullptr;
    } else if (FIntegrador != nullptr && AComponent == FIntegrador) {
        FIntegrador = nullptr;
    }
}

// The mail component is referenced, not owned. The old one is released from notification before
// the new one is registered, and Notification clears the pointer if the component goes first. Null
// simply detaches.
void TIpeDFe::SetMAIL(TIpeMail* value) {
    if (value == FMAIL) {
        return;
    }
    if (FMAIL) {
        FMAIL->RemoveFreeNotification(this);
    }
    FMAIL = value;
    if (FMAIL) {
        FMAIL->FreeNotification(this);
    }
}

// Follows the same registration steps as SetMAIL, so Notification can clear this pointer too.
void TIpeDFe::SetIntegrador(TIpeIntegrador* value) {
    if (value == FIntegrador) {
        return;
    }
    if (FIntegrador) {
        FIntegrador->RemoveFreeNotification(this);
    }
    FIntegrador = value;
    if (FIntegrador) {
        FIntegrador->FreeNotification(this);
    }
}

void TIpeDFe::FazerLog(const std::string& Msg, bool& Tratado) {
    // Reset first, so an empty message or an absent handler leaves the event unhandled whatever
    // the caller passed in.
    Tratado = false;
    if (!Msg.empty() && OnGerarLog) {
        OnGerarLog(Msg, Tratado);
    }
}

// Returns normally when the log handler marks the error as handled, so callers need a result for
// that case, as Gravar has. The cause, if given, follows the message on a new line; the "ERRO: "
// prefix goes to the log and not into the exception.
void TIpeDFe::GerarException(const std::string& Msg, const std::exception* E) {
    std::string mensagem = Msg;
    if (E != nullptr) {
        mensagem += QuebraLinha;
        mensagem += E->what();
    }
    bool tratado = false;
    FazerLog("ERRO: " + mensagem, tratado);
    if (!tratado) {
        throw EIpeDFeException::CreateDef(mensagem);
    }
}

// The folder comes from NomeArquivo itself, then from aPath, then from PathSalvar; the first that
// is not empty wins. A failure returns false when the log handler has handled it, and otherwise
// leaves as an exception. The "<-><->" marks are removed before the declaration is looked for,
// since one at the start would hide it.
bool TIpeDFe::Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
                     const std::string& aPath, bool ConteudoEhUTF8) {
    (void)ConteudoEhUTF8; // text is UTF-8 inside the system either way
    try {
        if (ExtractFileName(NomeArquivo).empty()) {
            throw EIpeDFeException("Nome de arquivo não informado");
        }
        std::string pasta = ExtractFilePath(NomeArquivo);
        if (pasta.empty()) {
            pasta = aPath;
        }
        if (pasta.empty()) {
            pasta = FConfiguracoes->Arquivos().PathSalvar();
        }
        pasta = IncludeTrailingPathDelimiter(pasta);

        // Text is UTF-8 inside the system; a second declaration would make the file invalid.
        const std::string conteudo = ComDeclaracaoUTF8(StringReplaceAll(ConteudoXML, "<-><->", ""));

        // Creates missing parent folders as well; a folder that already exists is no error.
        std::filesystem::create_directories(std::filesystem::path(pasta));
        // A document file is replaced whole or not at all.
        GravarArquivoSemPerda(pasta + ExtractFileName(NomeArquivo), conteudo);
        return true;
    } catch (const std::exception& e) {
        GerarException("Erro ao salvar.", &e);
        return false;
    }
}

void TIpeDFe::EnviarEmail(const std::string&, const std::string&, const std::vector<std::string>*,
                          const std::vector<std::string>*, const std::vector<std::string>*,
                          const std::string*, const std::string&, const std::vector<std::string>*) {
    // A missing mail component is reported ahead of the unsupported operation, so the exception
    // type tells the two cases apart.
    if (FMAIL == nullptr) {
        throw EIpeDFeException("Componente IpeMail não associado");
    }
    OperacaoNaoSuportada("envio de e-mail");
}

// Services table ---------------------------------------------------------------------------

void TIpeDFe::CarregarParamsServicos(bool ApenasSeNaoCarregado) {
    // Passing false refills the store even after a first load. LerParams runs just when Params is
    // empty, so lines already present there are kept.
    if (ApenasSeNaoCarregado && FPIniParamsCarregado) {
        return;
    }
    TWebServicesConf& webServices = FConfiguracoes->WebServices();
    if (webServices.Params().empty()) {
        webServices.LerParams();
    }
    FPIniParams.SetText(JoinStrings(webServices.Params(), "\n"));
    FPIniParamsCarregado = true;
}

// Versao goes in as the wanted version and comes out as the one found, or 0 when the entry has no
// version. The exact key is tried first, then the highest version below it, then the bare service
// name. With keys X_2.00, X_3.10 and X_5.00, asking for X at 4.00 gives the value of X_3.10 and
// sets Versao to 3.1.
void TIpeDFe::LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                      double& Versao, std::string& URL) {
    URL.clear();
    double melhor = 0;
    CarregarParamsServicos(true);
    // An empty name names no section (the store keeps the lines before the first section
    // under that name).
    if (NomeSessao.empty() || !FPIniParams.SectionExists(NomeSessao)) {
        // Versao stays as it came in here, unlike a search in an existing section that finds no
        // version, which sets it to 0.
        return;
    }

    std::string chave = NomeServico + "_" + VersaoComDuasCasas(Versao);
    // A key with an empty value counts as missing, so the search goes on to lower versions.
    if (!FPIniParams.ReadString(NomeSessao, chave, "").empty()) {
        melhor = Versao;
    }
    if (melhor == 0) {
        const std::string prefixo = NomeServico + "_";
        for (const std::string& nome : FPIniParams.ReadSection(NomeSessao)) {
            if (nome.rfind(prefixo, 0) != 0) {
                continue;
            }
            const double versaoChave = NumeroOuZero(nome.substr(prefixo.size()));
            if (versaoChave > melhor && versaoChave <= Versao) {
                melhor = versaoChave;
                chave = nome;
            }
        }
    }

    Versao = melhor;
    // With no versioned key the bare name is read; if that is missing too, URL ends empty, which
    // LerServicoDeParams takes as the sign to follow a redirect.
    URL = FPIniParams.ReadString(NomeSessao, melhor > 0 ? chave : NomeServico, "");
}

void TIpeDFe::LerDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                          double& Versao, std::string& Servico) {
    LerServicoChaveDeParams(NomeSessao, NomeServico, Versao, Servico);
}

// Finds the address in the section for the model, state and environment, following "Usar" entries
// until a section supplies one. Servico and SoapAction are looked up in the sections that the same
// section names under "WSDL" and "SoapAction". Versao changes to the resolved version; when no
// address can be reached an exception is raised.
void TIpeDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                 TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                 double& Versao, std::string& URL, std::string& Servico,
                                 std::string& SoapAction) {
    if (ModeloDFe.empty()) {
        throw EIpeDFeException("ModeloDFe não pode ser vazio");
    }
    if (UF.empty()) {
        throw EIpeDFeException("UF não pode ser vazia");
    }
    CarregarParamsServicos(true);

    const std::string& arquivo = FConfiguracoes->WebServices().ResourceName;
    // Model "NFCe", state "SP" and taHomologacao give "NFCe_SP_H"; any other environment value
    // gives the "P" ending.
    std::string sessao = ModeloDFe + "_" + UF + "_" + (TipoAmbiente == taHomologacao ? "H" : "P");
    double versaoTrabalho = Versao;
    // Starts again from the wanted version for each section, so a 0 left by a section without a
    // match does not limit the next one. Within a section the look-ups are chained: an address
    // found at 3.10 makes 3.10 the upper limit for WSDL, and that result the limit for SoapAction.
    // An empty section name leaves the version untouched.
    auto lerSessao = [&] {
        versaoTrabalho = Versao;
        LerServicoChaveDeParams(sessao, NomeServico, versaoTrabalho, URL);
        LerDeParams(FPIniParams.ReadString(sessao, "WSDL", ""), NomeServico, versaoTrabalho,
                    Servico);
        LerDeParams(FPIniParams.ReadString(sessao, "SoapAction", ""), NomeServico, versaoTrabalho,
                    SoapAction);
    };

    lerSessao();
    std::string visitadas;
    while (URL.empty()) {
        // Tested before the current section is recorded, so a chain A, B, A stops on its second
        // visit to A instead of looping forever.
        if (visitadas.find(";" + sessao) != std::string::npos) {
            throw EIpeDFeException("Redirecionamento circular detectado: Sessão \"" + sessao +
                                   "\" no arquivo \"" + arquivo + "\"");
        }
        visitadas += ";" + sessao;
        if (sessao.empty() || !FPIniParams.SectionExists(sessao)) {
            throw EIpeDFeException("Sessão \"" + sessao + "\", não encontrada no arquivo \"" +
                                   arquivo + "\"");
        }
        const std::string proxima = FPIniParams.ReadString(sessao, "Usar", "");
        // A section with neither an address nor a redirect ends the search.
        if (proxima.empty()) {
            throw EIpeDFeException("URL para o serviço \"" + NomeServico +
                                   "\" não encontrada na sessão \"" + sessao + "\" no arquivo \"" +
                                   arquivo + "\"");
        }
        sessao = proxima;
        lerSessao();
    }

    // The schema search starts from the wanted version, not from the one found for the service,
    // and its result takes precedence when a file is found.
    const std::string schema = NomeSchemaDoServico(NomeServico);
    if (!schema.empty()) {
        double versaoSchema = Versao;
        LocalizarArquivoSchema(schema, versaoSchema);
        if (versaoSchema > 0) {
            versaoTrabalho = versaoSchema;
        }
    }
    // An address without a version, and no schema match, leaves Versao as the caller gave it.
    if (versaoTrabalho > 0) {
        Versao = versaoTrabalho;
    }
}

void TIpeDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                 TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                 double& Versao, std::string& URL) {
    std::string servico, soapAction;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, soapAction);
}

// Still needs an address: a service without one raises the exceptions of LerServicoDeParams
// instead of returning a version.
double TIpeDFe::LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                  TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                  double VersaoBase) {
    double versao = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return versao;
}

std::string TIpeDFe::LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                    TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                    double VersaoBase) {
    double versao = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return url;
}

// Schema files -----------------------------------------------------------------------------

std::string TIpeDFe::NomeSchemaDoServico(const std::string&) const {
    // An empty name makes LerServicoDeParams skip its schema step.
    return {};
}

std::string TIpeDFe::RecortarNomeSchema(const std::string& NomeArquivo) const {
    // Yields the version part of the file name: with the separator "_v", "nfe_v4.00.xsd" gives
    // "4.00". Without the separator the result is empty, which converts to version 0.
    const size_t inicio = NomeArquivo.find(FPSeparadorVersaoSchema);
    if (inicio == std::string::npos) {
        return {};
    }
    const size_t depois = inicio + FPSeparadorVersaoSchema.size();
    const size_t fim = NomeArquivo.find(".xsd", depois);
    return NomeArquivo.substr(depois, fim == std::string::npos ? std::string::npos : fim - depois);
}

std::string TIpeDFe::VersaoSchemaParaTexto(double Versao) const {
    return Versao > 0 ? VersaoComDuasCasas(Versao) : std::string();
}

double TIpeDFe::VersaoSchemaParaNumero(const std::string& Texto) const {
    return NumeroOuZero(Texto);
}

// Returns the full path, or an empty text when nothing fits. With files at 2.00 and 3.10, asking
// for 4.00 gives the 3.10 file and sets Versao to 3.1. Asking for version 0 looks for the name
// without a version and leaves 0 even on success, so the returned path is what shows whether a
// file was found.
std::string TIpeDFe::LocalizarArquivoSchema(const std::string& NomeSchema, double& Versao) {
    if (NomeSchema.empty()) {
        return {};
    }
    std::string resultado;
    double melhor = 0;

    const std::string pasta = FConfiguracoes->Arquivos().PathSchemas();
    // The cached names hold for one folder, so a changed PathSchemas discards them. Files added
    // later to the same folder are not noticed here while the list has entries.
    if (pasta != FPathSchemas) {
        FListaDeSchemas.clear();
        FPathSchemas = pasta;
    }
    if (FListaDeSchemas.empty()) {
        // A folder that cannot be opened gives an empty iteration and so ends in the exception
        // below.
        std::error_code ec;
        for (const auto& entrada : std::filesystem::directory_iterator(pasta, ec)) {
            const std::string nome = entrada.path().filename().string();
            if (entrada.is_regular_file() && EndsText(".xsd", nome)) {
                FListaDeSchemas.push_back(nome);
            }
        }
        // Directory order is unspecified; sorting makes the choice repeatable, since the first of
        // two names with the same version wins.
        std::sort(FListaDeSchemas.begin(), FListaDeSchemas.end());
        if (FListaDeSchemas.empty()) {
            throw EIpeDFeException(std::string("Nenhum arquivo de Schema encontrado na pasta: ") +
                                   QuebraLinha + pasta);
        }
    }

    const std::string procurado =
        Versao != 0 ? NomeSchema + FPSeparadorVersaoSchema + VersaoSchemaParaTexto(Versao) + ".xsd"
                    : NomeSchema + ".xsd";
    if (std::find(FListaDeSchemas.begin(), FListaDeSchemas.end(), procurado) !=
        FListaDeSchemas.end()) {
        resultado = procurado;
        melhor = Versao;
    } else if (Versao > 0) {
        const std::string prefixo = NomeSchema + FPSeparadorVersaoSchema;
        for (const std::string& nome : FListaDeSchemas) {
            if (nome.rfind(prefixo, 0) != 0) {
                continue;
            }
            const double versaoArquivo = VersaoSchemaParaNumero(RecortarNomeSchema(nome));
            // Files without a readable version give 0 and are passed over; newer ones than wanted
            // are never taken.
            if (versaoArquivo > 0 && versaoArquivo > melhor && versaoArquivo <= Versao) {
                melhor = versaoArquivo;
                resultado = nome;
            }
        }
    }

    Versao = melhor;
    if (!resultado.empty()) {
        // The two parts are joined as they are, so PathSchemas has to end with a path delimiter.
        resultado = pasta + resultado;
    }
    return resultado;
}
