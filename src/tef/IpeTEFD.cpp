/*
 * Drives card payments through interchangeable TEF providers and ties them to the fiscal printer
 * (ECF) and the operator through event handlers. TIpeTEFD owns the providers, and SetGPAtual picks
 * the one TEF() hands to the card operations. The pending responses are the state the later steps
 * share: FinalizarCupom registers payments and closes the coupon, ImprimirTransacoesPendentes
 * prints the receipts, and the transactions are then confirmed or cancelled and the list emptied.
 * Printer trouble travels as EIpeTEFDECF, which the closing and printing loops turn into a
 * question to the operator, while other exceptions end the operation.
 */
#include "IpeTEFD.h"

#include "IpeTEFDAuttar.h"
#include "IpeTEFDClass.h"
#include "IpeTEFDConvCard.h"
#include "IpeTEFDCrediShop.h"
#include "IpeTEFDDial.h"
#include "IpeTEFDDisc.h"
#include "IpeTEFDFoxWin.h"
#include "IpeTEFDGoodCard.h"
#include "IpeTEFDGpu.h"
#include "IpeTEFDHiper.h"
#include "IpeTEFDPetroCard.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The position of each name is the numeric value of its TIpeTEFDTipo, so the order must follow the
// enumeration. TipoPorIdentificador returns these positions as provider kinds.
const char* const IdentificadoresTipo[] = {
    "gpNenhum",    "gpTefDial",   "gpTefDisc",   "gpHiperTef", "gpCliSiTef", "gpTefGpu",
    "gpVeSPague",  "gpBanese",    "gpTefAuttar", "gpGoodCard", "gpFoxWin",   "gpCliDTEF",
    "gpPetrocard", "gpCrediShop", "gpTicketCar", "gpConvCard"};
// Highest valid index of IdentificadoresTipo and the upper limit SetGPAtual accepts; a new
// provider kind needs both a name in the table and a higher value here.
constexpr int TipoMaximo = 15;

std::string Via(int Numero) {
    return "Destaque a " + IntToStr(Numero) + "ª Via";
}

} // namespace

// A kind above TipoMaximo has no name and comes back as its number, so 20 gives "20" instead of
// reading past the table.
std::string IdentificadorTipo(TIpeTEFDTipo Tipo) {
    return Tipo <= TipoMaximo ? IdentificadoresTipo[Tipo] : IntToStr(Tipo);
}

// Indexes the names directly by the enumeration value, so the list must keep the enumeration's
// order and grow with it; there is no range check.
std::string IdentificadorOperacaoMensagem(TIpeTEFDOperacaoMensagem Operacao) {
    static const char* const nomes[] = {"opmOK",
                                        "opmYesNo",
                                        "opmExibirMsgOperador",
                                        "opmRemoverMsgOperador",
                                        "opmExibirMsgCliente",
                                        "opmRemoverMsgCliente",
                                        "opmDestaqueVia"};
    return nomes[Operacao];
}

std::string IdentificadorOperacaoECF(TIpeTEFDOperacaoECF Operacao) {
    static const char* const nomes[] = {
        "opeAbreGerencial", "opeFechaGerencial", "opePulaLinhas",   "opeSubTotalizaCupom",
        "opeFechaCupom",    "opeFechaVinculado", "opeCancelaCupom", "opeImprimePagamentos"};
    return nomes[Operacao];
}

std::string IdentificadorTipoRelatorio(TIpeTEFDTipoRelatorio Tipo) {
    return Tipo == trGerencial ? "trGerencial" : "trVinculado";
}

std::string IdentificadorInfoECF(TIpeTEFDInfoECF Operacao) {
    static const char* const nomes[] = {"ineSubTotal", "ineEstadoECF", "ineTotalAPagar"};
    return nomes[Operacao];
}

// Compares with SameText, so letter case does not matter: "GPTEFDISC" gives 2. An unknown name
// gives -1, which SetGPAtual ignores.
int TipoPorIdentificador(const std::string& Identificador) {
    for (int i = 0; i <= TipoMaximo; ++i) {
        if (SameText(Identificador, IdentificadoresTipo[i])) {
            return i;
        }
    }
    return -1;
}

// An empty name is ignored and a file that does not exist counts as deleted. Success is judged by
// whether the file is still there afterwards, not by the error code of the removal, and a file
// that remains raises EIpeTEFDArquivo.
void ApagarArquivo(const std::string& NomeArquivo) {
    if (NomeArquivo.empty()) {
        return;
    }
    std::error_code ec;
    fs::remove(CaminhoArquivoTEF(NomeArquivo), ec);
    if (ArquivoTEFExiste(NomeArquivo)) {
        throw EIpeTEFDArquivo("Erro ao apagar o arquivo:\r\n" + NomeArquivo);
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDIdentificacao

void TIpeTEFDIdentificacao::SetNomeAplicacao(const std::string& Valor) {
    fNomeAplicacao = Trim(Valor);
}
void TIpeTEFDIdentificacao::SetVersaoAplicacao(const std::string& Valor) {
    fVersaoAplicacao = Trim(Valor);
}
void TIpeTEFDIdentificacao::SetSoftwareHouse(const std::string& Valor) {
    // Trimming comes before the cut, so leading blanks do not use up the eight characters: "
    // ABCDEFGHIJ" is kept as "ABCDEFGH".
    fSoftwareHouse = LeftStr(Trim(Valor), 8);
}
void TIpeTEFDIdentificacao::SetRazaoSocial(const std::string& Valor) {
    fRazaoSocial = Trim(Valor);
}
void TIpeTEFDIdentificacao::SetRegistroCertificacao(const std::string& Valor) {
    fRegistroCertificacao = Trim(Valor);
}

// ---------------------------------------------------------------------------------------
// TIpeTEFD: construction and providers

std::map<TIpeTEFDTipo, TIpeTEFD::TFabricaProvedor>& TIpeTEFD::FabricasRegistradas() {
    // A function-local static is built on first use, so a provider can register itself during
    // static initialization of another unit without depending on the order in which units start.
    static std::map<TIpeTEFDTipo, TFabricaProvedor> fabricas;
    return fabricas;
}

// Has to run before a TIpeTEFD is constructed, because CriarProvedores reads the factories only
// then. Registering the same kind again replaces the earlier factory.
void TIpeTEFD::RegistrarProvedor(TIpeTEFDTipo Tipo, TFabricaProvedor Fabrica) {
    FabricasRegistradas()[Tipo] = std::move(Fabrica);
}

TIpeTEFD::TIpeTEFD()
    : fRespostasPendentes(std::make_unique<TIpeTEFDRespostasPendentes>()),
      fAmbiente(std::make_shared<TIpeTEFDAmbienteSistema>()) {
    // The providers must exist before SetGPAtual looks one up, and the pending list and the
    // environment are already built when the providers receive the pointer to this object.
    CriarProvedores();
    SetGPAtual(gpTefDial);
}

// Deleting the providers through unique_ptr needs their complete type, which the includes of this
// unit supply.
TIpeTEFD::~TIpeTEFD() = default;

void TIpeTEFD::CriarProvedores() {
    // This order becomes the order of fTEFList, and so the order in which providers are
    // initialized, activated and asked to cancel when no single kind is named.
    const TIpeTEFDTipo ordem[] = {gpTefDial,  gpTefAuttar, gpTefDisc,   gpHiperTef,  gpCliSiTef,
                                  gpVeSPague, gpTefGpu,    gpBanese,    gpGoodCard,  gpFoxWin,
                                  gpCliDTEF,  gpPetrocard, gpCrediShop, gpTicketCar, gpConvCard};
    for (const TIpeTEFDTipo tipo : ordem) {
        std::unique_ptr<TIpeTEFDClass> provedor;
        switch (tipo) {
        case gpTefDial:
            provedor = std::make_unique<TIpeTEFDDial>(this);
            break;
        case gpTefAuttar:
            provedor = std::make_unique<TIpeTEFDAuttar>(this);
            break;
        case gpTefDisc:
            provedor = std::make_unique<TIpeTEFDDisc>(this);
            break;
        case gpHiperTef:
            provedor = std::make_unique<TIpeTEFDHiper>(this);
            break;
        case gpTefGpu:
            provedor = std::make_unique<TIpeTEFDGpu>(this);
            break;
        case gpGoodCard:
            provedor = std::make_unique<TIpeTEFDGoodCard>(this);
            break;
        case gpFoxWin:
            provedor = std::make_unique<TIpeTEFDFoxWin>(this);
            break;
        case gpPetrocard:
            provedor = std::make_unique<TIpeTEFDPetroCard>(this);
            break;
        case gpCrediShop:
            provedor = std::make_unique<TIpeTEFDCrediShop>(this);
            break;
        case gpConvCard:
            provedor = std::make_unique<TIpeTEFDConvCard>(this);
            break;
        default: {
            // The kinds without a class of their own above (gpCliSiTef, gpVeSPague, gpBanese,
            // gpCliDTEF and gpTicketCar) come from a registered factory. Without one the kind gets
            // no entry in the list, and Provedor later returns null for it.
            const auto it = FabricasRegistradas().find(tipo);
            if (it != FabricasRegistradas().end()) {
                provedor = it->second(*this);
            }
            break;
        }
        }
        if (provedor) {
            fTEFList.push_back(std::move(provedor));
        }
    }
}

// Returns a pointer the list still owns, or null when no provider of that kind was created.
TIpeTEFDClass* TIpeTEFD::Provedor(TIpeTEFDTipo Tipo) const {
    for (const auto& provedor : fTEFList) {
        if (provedor->Tipo() == Tipo) {
            return provedor.get();
        }
    }
    return nullptr;
}

// A null argument brings back the system environment, so fAmbiente can be used without a null
// check.
void TIpeTEFD::SetAmbiente(std::shared_ptr<TIpeTEFDAmbiente> Valor) {
    fAmbiente = Valor ? std::move(Valor) : std::make_shared<TIpeTEFDAmbienteSistema>();
}

// ---------------------------------------------------------------------------------------
// State

void TIpeTEFD::SetGPAtual(int Valor) {
    // An unknown kind keeps the provider in use, as the handler relies on for a store
    // without a provider name.
    if (Valor == fGPAtual || Valor < 0 || Valor > TipoMaximo) {
        return;
    }
    // Choosing gpNenhum changes only the recorded kind and leaves the previous provider in
    // fTefClass. For another kind the pointer may become null when no such provider was created;
    // TEF() reports that at the first use rather than here.
    if (Valor != gpNenhum) {
        fTefClass = Provedor(static_cast<TIpeTEFDTipo>(Valor));
    }
    fGPAtual = static_cast<TIpeTEFDTipo>(Valor);
}

// Gate for the operations that cannot go on without a provider. It throws EIpeTEFDErro naming the
// chosen kind, so callers may use the reference without a test.
TIpeTEFDClass& TIpeTEFD::TEF() const {
    if (fTefClass == nullptr) {
        throw EIpeTEFDErro("Gerenciador Padrão não disponível: " + IdentificadorTipo(fGPAtual));
    }
    return *fTefClass;
}

// Answers false instead of throwing when there is no provider, so it can be polled at any time.
bool TIpeTEFD::AguardandoResposta() const {
    return fTefClass != nullptr && fTefClass->AguardandoResposta();
}

TIpeTEFDReq& TIpeTEFD::Req() const {
    return TEF().Req();
}
TIpeTEFDResp& TIpeTEFD::Resp() const {
    return TEF().Resp();
}

namespace {
// Gives null both for a null provider and for one that does not work through text files; the file
// name getters below turn either case into an empty string.
const TIpeTEFDClassTXT* ProvedorTXT(const TIpeTEFDClass* Provedor) {
    return dynamic_cast<const TIpeTEFDClassTXT*>(Provedor);
}
} // namespace

std::string TIpeTEFD::ArqTemp() const {
    const auto* txt = ProvedorTXT(fTefClass);
    return txt ? txt->ArqTemp() : "";
}
std::string TIpeTEFD::ArqReq() const {
    const auto* txt = ProvedorTXT(fTefClass);
    return txt ? txt->ArqReq() : "";
}
std::string TIpeTEFD::ArqSTS() const {
    const auto* txt = ProvedorTXT(fTefClass);
    return txt ? txt->ArqSTS() : "";
}
std::string TIpeTEFD::ArqResp() const {
    const auto* txt = ProvedorTXT(fTefClass);
    return txt ? txt->ArqResp() : "";
}
std::string TIpeTEFD::GPExeName() const {
    const auto* txt = ProvedorTXT(fTefClass);
    return txt ? txt->GPExeName() : "";
}

void TIpeTEFD::SetEstadoReq(TIpeTEFDReqEstado Valor) {
    if (Valor == fEstadoReq) {
        return;
    }
    // The new state is stored before the event fires, so a handler that reads it back sees the new
    // value. Setting the same state again raises no event.
    fEstadoReq = Valor;
    if (OnMudaEstadoReq) {
        OnMudaEstadoReq(Valor);
    }
}

void TIpeTEFD::SetEstadoResp(TIpeTEFDRespEstado Valor) {
    if (Valor == fEstadoResp) {
        return;
    }
    fEstadoResp = Valor;
    if (OnMudaEstadoResp) {
        OnMudaEstadoResp(Valor);
    }
}

// ---------------------------------------------------------------------------------------
// Settings

void TIpeTEFD::VerificarAlteracaoComPendentes(bool Atual, bool Novo,
                                              const std::string& Nome) const {
    // Only a real change is refused, so assigning the current value is accepted even with
    // responses pending. These settings decide how pending payments are registered and closed, and
    // must not change halfway through a sale.
    if (Atual != Novo && !fRespostasPendentes->Vazia()) {
        throw EIpeTEFDErro("Existem Respostas Pendentes. Não é possível alterar \"" + Nome + "\"");
    }
}

void TIpeTEFD::SetMultiplosCartoes(bool Valor) {
    VerificarAlteracaoComPendentes(fMultiplosCartoes, Valor, "MultiplosCartoes");
    fMultiplosCartoes = Valor;
}

void TIpeTEFD::SetAutoEfetuarPagamento(bool Valor) {
    VerificarAlteracaoComPendentes(fAutoEfetuarPagamento, Valor, "AutoEfetuarPagamento");
    fAutoEfetuarPagamento = Valor;
}

void TIpeTEFD::SetAutoFinalizarCupom(bool Valor) {
    VerificarAlteracaoComPendentes(fAutoFinalizarCupom, Valor, "AutoFinalizarCupom");
    fAutoFinalizarCupom = Valor;
}

// Negative limits are stored as 0.
void TIpeTEFD::SetNumeroMaximoCartoes(int Valor) {
    fNumeroMaximoCartoes = Valor < 0 ? 0 : Valor;
}

void TIpeTEFD::SetEsperaSleep(int Valor) {
    // The accepted range is 10 to 500, both included; 9 and 501 throw. The value is the pause
    // between two rounds of AguardarTempoMinimoDeExibicao.
    if (Valor == fEsperaSleep) {
        return;
    }
    if (Valor < 10) {
        throw EIpeTEFDErro("Valor mínimo de EsperaSleep deve ser: 10");
    }
    if (Valor > 500) {
        throw EIpeTEFDErro("Valor máximo de EsperaSleep deve ser: 500");
    }
    fEsperaSleep = Valor;
}

// Passes the new value on to the text-file providers that still hold the old shared one, so a
// provider set individually keeps its own. With a shared value of 7 and providers at 7 and 15,
// setting 10 leaves them at 10 and 15. The shared field must change after the loop, which compares
// against the old value.
void TIpeTEFD::SetEsperaSTS(int Valor) {
    for (const auto& provedor : fTEFList) {
        if (ProvedorTXT(provedor.get()) != nullptr && provedor->EsperaSTS == fEsperaSTS) {
            provedor->EsperaSTS = Valor;
        }
    }
    fEsperaSTS = Valor;
}

// Follows the same rule as SetEsperaSTS: a provider with its own number of copies is left alone,
// and fNumVias is updated last because the loop needs the old value.
void TIpeTEFD::SetNumVias(int Valor) {
    for (const auto& provedor : fTEFList) {
        if (ProvedorTXT(provedor.get()) != nullptr && provedor->NumVias() == fNumVias) {
            provedor->SetNumVias(Valor);
        }
    }
    fNumVias = Valor;
}

// Here all kinds of provider take part, not only the text-file ones, but a provider with a log
// name different from the shared one keeps it.
void TIpeTEFD::SetArqLOG(const std::string& Valor) {
    for (const auto& provedor : fTEFList) {
        if (provedor->ArqLOG() == fArqLOG) {
            provedor->SetArqLOG(Valor);
        }
    }
    fArqLOG = Valor;
}

std::string TIpeTEFD::PathBackup() const {
    // The default folder is worked out on first use and then kept. Setting an empty path therefore
    // brings the default back at the next read.
    if (fPathBackup.empty()) {
        fPathBackup = (ExecutableFolder() / "TEF").string();
    }
    return fPathBackup;
}

void TIpeTEFD::SetPathBackup(const std::string& Valor) {
    if (Valor == fPathBackup) {
        return;
    }
    // The path is fixed while the provider in use is initialized, since its backup files are found
    // through it.
    if (fTefClass != nullptr && fTefClass->Inicializado()) {
        throw EIpeTEFDErro("PathBackup não pode ser modificado com o IpeTEFD Inicializado");
    }
    std::string caminho = Trim(Valor);
    // One trailing separator is removed so that "C:\\TEF\\" and "C:\\TEF" are stored alike.
    if (!caminho.empty() && (caminho.back() == '\\' || caminho.back() == '/')) {
        caminho.pop_back();
    }
    fPathBackup = caminho;
}

// ---------------------------------------------------------------------------------------
// Providers' life

void TIpeTEFD::VerificarEventos(TIpeTEFDTipo GP) const {
    auto exigir = [](bool Programado, const std::string& Nome) {
        if (!Programado) {
            throw EIpeTEFDErro("Evento \"" + Nome + "\" não programado");
        }
    };
    exigir(static_cast<bool>(OnExibeMsg), "OnExibeMsg");
    exigir(static_cast<bool>(OnComandaECF), "OnComandaECF");
    if (GP == gpCliSiTef) {
        exigir(static_cast<bool>(OnAguardaResp), "OnAguardaResp");
    }
    exigir(static_cast<bool>(OnComandaECFAbreVinculado), "OnComandaECFAbreVinculado");
    exigir(static_cast<bool>(OnComandaECFImprimeVia), "OnComandaECFImprimeVia");
    exigir(static_cast<bool>(OnInfoECF), "OnInfoECF");
}

void TIpeTEFD::Inicializar(TIpeTEFDTipo GP) {
    VerificarEventos(GP);
    const std::string pasta = PathBackup();
    std::error_code ec;
    // The error code of the creation is not looked at; the is_directory test that follows decides,
    // so a folder that already exists passes and one that could not be made is reported.
    fs::create_directories(CaminhoArquivoTEF(pasta), ec);
    if (!fs::is_directory(CaminhoArquivoTEF(pasta), ec)) {
        throw EIpeTEFDErro("Diretório de Backup não existente:\r\n" + pasta);
    }
    if (GP != gpNenhum) {
        SetGPAtual(GP);
        TIpeTEFDClass& provedor = TEF();
        try {
            // A named provider becomes enabled only after it has initialized, and one that fails
            // is set back to uninitialized before the error goes on to the caller.
            provedor.SetInicializado(true);
            provedor.Habilitado = true;
        } catch (...) {
            provedor.SetInicializado(false);
            throw;
        }
        return;
    }
    // With no kind named, errors are collected so that one failing provider does not stop the
    // rest. The exception at the end joins their messages, and the providers that succeeded stay
    // initialized.
    std::string erros;
    for (const auto& provedor : fTEFList) {
        if (!provedor->Habilitado) {
            continue;
        }
        try {
            provedor->SetInicializado(true);
        } catch (const std::exception& e) {
            erros += std::string(e.what()) + "\r\n";
        }
    }
    if (!erros.empty()) {
        throw EIpeTEFDErro(erros);
    }
}

// A named provider is shut down whether or not it is enabled and also becomes the current one;
// with gpNenhum only the enabled providers are shut down and the current one does not change.
void TIpeTEFD::DesInicializar(TIpeTEFDTipo GP) {
    if (GP != gpNenhum) {
        SetGPAtual(GP);
        TEF().SetInicializado(false);
        return;
    }
    for (const auto& provedor : fTEFList) {
        if (provedor->Habilitado) {
            provedor->SetInicializado(false);
        }
    }
}

// This query has a side effect: naming a kind makes it the current provider for later operations.
// A kind without a provider gives false rather than an exception.
bool TIpeTEFD::Inicializado(TIpeTEFDTipo GP) {
    if (GP != gpNenhum) {
        SetGPAtual(GP);
    }
    return fTefClass != nullptr && fTefClass->Inicializado();
}

void TIpeTEFD::AtivarGP(TIpeTEFDTipo GP) {
    if (GP != gpNenhum) {
        SetGPAtual(GP);
        TEF().AtivarGP();
        return;
    }
    for (const auto& provedor : fTEFList) {
        if (provedor->Habilitado) {
            provedor->AtivarGP();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Card operations

void TIpeTEFD::ATV(TIpeTEFDTipo GP) {
    if (GP != gpNenhum) {
        // The switch outlasts this call, so later operations that take no kind, such as CRT and
        // CNC, also go to this provider. ADM does the same.
        SetGPAtual(GP);
    }
    TEF().ATV();
}

bool TIpeTEFD::ADM(TIpeTEFDTipo GP) {
    if (GP != gpNenhum) {
        SetGPAtual(GP);
    }
    return TEF().ADM();
}

bool TIpeTEFD::CRT(double Valor, const std::string& IndiceFPG_ECF,
                   const std::string& DocumentoVinculado, int Moeda) {
    // No kind is passed here, so the payment goes to whichever provider is current; choose it with
    // SetGPAtual beforehand. The same holds for the operations that follow.
    return TEF().CRT(Valor, IndiceFPG_ECF, DocumentoVinculado, Moeda);
}

bool TIpeTEFD::CHQ(double Valor, const std::string& IndiceFPG_ECF,
                   const std::string& DocumentoVinculado, const std::string& CMC7, char TipoPessoa,
                   const std::string& DocumentoPessoa, TDateTime DataCheque,
                   const std::string& Banco, const std::string& Agencia,
                   const std::string& AgenciaDC, const std::string& Conta,
                   const std::string& ContaDC, const std::string& Cheque,
                   const std::string& ChequeDC, const std::string& /*Compensacao*/) {
    return TEF().CHQ(Valor, IndiceFPG_ECF, DocumentoVinculado, CMC7, TipoPessoa, DocumentoPessoa,
                     DataCheque, Banco, Agencia, AgenciaDC, Conta, ContaDC, Cheque, ChequeDC);
}

bool TIpeTEFD::CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
                   double Valor) {
    return TEF().CNC(Rede, NSU, DataHoraTransacao, Valor);
}

void TIpeTEFD::CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
                   const std::string& DocumentoVinculado) {
    TEF().CNF(Rede, NSU, Finalizacao, DocumentoVinculado);
}

void TIpeTEFD::NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
                   double Valor, const std::string& DocumentoVinculado) {
    TEF().NCN(Rede, NSU, Finalizacao, Valor, DocumentoVinculado);
}

bool TIpeTEFD::PRE(double Valor, const std::string& DocumentoVinculado, int Moeda) {
    return TEF().PRE(Valor, DocumentoVinculado, Moeda);
}

// ---------------------------------------------------------------------------------------
// Pending responses

void TIpeTEFD::AgruparRespostasPendentes(TIpeTEFDArrayGrupoRespostasPendentes& Grupo) {
    // Adds up the pending responses that share both payment index and payment order. Three
    // responses of index "02" order 1 for 10.00, index "02" order 1 for 5.00 and index "03" order
    // 2 for 8.00 give two groups, of 15.00 and 8.00.
    Grupo.clear();
    for (const auto& resposta : *fRespostasPendentes) {
        auto it = Grupo.begin();
        for (; it != Grupo.end(); ++it) {
            if (it->IndiceFPG_ECF == resposta->IndiceFPG_ECF() &&
                it->OrdemPagamento == resposta->OrdemPagamento()) {
                break;
            }
        }
        if (it == Grupo.end()) {
            Grupo.push_back({resposta->IndiceFPG_ECF(), resposta->OrdemPagamento(), 0});
            // push_back may move the elements and invalidate the iterator, so it is taken again
            // from the new end.
            it = Grupo.end() - 1;
        }
        it->Total += resposta->ValorTotal();
    }
    // Sorts by ascending payment order with swaps of neighbours only when strictly out of order,
    // so groups of equal order keep the order in which they first appeared. ImprimirPassada needs
    // this order because groups marked 999 must come last.
    for (size_t fim = Grupo.size(); fim > 1; --fim) {
        for (size_t i = 0; i + 1 < fim; ++i) {
            if (Grupo[i].OrdemPagamento > Grupo[i + 1].OrdemPagamento) {
                std::swap(Grupo[i], Grupo[i + 1]);
            }
        }
    }
}

void TIpeTEFD::ConfirmarTransacoesPendentes(bool ApagarRespostasPendentes) {
    GravaLog("ConfirmarTransacoesPendentes");
    bool confirmou = false;
    std::string naoConfirmadas;
    try {
        // Every backup file tells first that the sale is settled, so that a crash in the
        // middle has the next start finish the confirmations instead of cancelling.
        for (const auto& resposta : *fRespostasPendentes) {
            // A backup that cannot be written must not hold back the confirmation, so file errors
            // are dropped here; other exceptions end the whole method.
            try {
                resposta->SetConfirmacaoFinal(true);
                resposta->GravarBackup();
            } catch (const EIpeTEFDArquivo&) {
            }
        }
        for (const auto& resposta : *fRespostasPendentes) {
            try {
                // Each response must be confirmed through the provider that produced it. The last
                // provider chosen stays current afterwards.
                SetGPAtual(resposta->TipoGP());
                // Makes the method repeatable: a response already confirmed is not sent again, and
                // a second call only removes its files.
                if (!resposta->CNFEnviado()) {
                    TEF().ConfirmarResposta(*resposta, true);
                    confirmou = true;
                }
                if (ApagarRespostasPendentes) {
                    // Reached only when the confirmation did not throw, so the files of an
                    // unconfirmed response survive.
                    ApagarArquivo(resposta->ArqRespPendente());
                    ApagarArquivo(resposta->ArqBackup());
                }
            } catch (const std::exception& e) {
                // One confirmation that fails must not stop the others; its backup file
                // stays for the next start, and the operator is told.
                GravaLog("ConfirmarTransacoesPendentes: " + std::string(e.what()));
                // The error may also come from deleting a file after the confirmation went out;
                // such a response is logged but not reported to the operator as unconfirmed.
                if (!resposta->CNFEnviado()) {
                    naoConfirmadas += "NSU: " + Trim(resposta->NSU()) + "\r\n";
                }
            }
        }
        // The event fires only if this call confirmed something, so a later call that just cleans
        // up does not repeat it. It runs before the list is emptied, and the handler can still
        // read the responses.
        if (confirmou && OnDepoisConfirmarTransacoes) {
            OnDepoisConfirmarTransacoes(*fRespostasPendentes);
        }
    } catch (...) {
        // The list is emptied on failure too when deletion was asked for; the surviving backup
        // files are then what remains of unconfirmed responses.
        if (ApagarRespostasPendentes) {
            fRespostasPendentes->Clear();
        }
        throw;
    }
    if (ApagarRespostasPendentes) {
        fRespostasPendentes->Clear();
    }
    // Shown last because it needs only the collected text, not the responses already cleared.
    if (!naoConfirmadas.empty()) {
        DoExibeMsg(opmOK, MsgConfirmacaoPendenteTEF(naoConfirmadas));
    }
}

void TIpeTEFD::CancelarTransacoesPendentes() {
    // Each enabled provider cancels its own transactions; the list is emptied only after the
    // event, so the handler still sees what was cancelled.
    for (const auto& provedor : fTEFList) {
        if (provedor->Habilitado) {
            provedor->CancelarTransacoesPendentesClass();
        }
    }
    if (OnDepoisCancelarTransacoes) {
        OnDepoisCancelarTransacoes(*fRespostasPendentes);
    }
    fRespostasPendentes->Clear();
}

void TIpeTEFD::ExibirMensagensEspeciais(TIpeTEFDResp& Resp, bool& MensagensExibidas) {
    if (!Resp.TextoEspecialOperador().empty()) {
        DoExibeMsg(opmExibirMsgOperador, Resp.TextoEspecialOperador());
        MensagensExibidas = true;
    }
    if (!Resp.TextoEspecialCliente().empty()) {
        DoExibeMsg(opmExibirMsgCliente, Resp.TextoEspecialCliente());
        MensagensExibidas = true;
    }
}

void TIpeTEFD::RemoverMensagens() {
    if (fMensagemOperadorExibida) {
        DoExibeMsg(opmRemoverMsgOperador, "");
    }
    if (fMensagemClienteExibida) {
        DoExibeMsg(opmRemoverMsgCliente, "");
    }
}

void TIpeTEFD::ImprimirComprovantesResposta(TIpeTEFDResp& Resp, int Vias, bool ModoGerencial,
                                            bool UltimaResposta) {
    // After each copy the paper advances and the operator is asked to tear it off, except after
    // the last copy of the last response, where closing the document follows. With two copies the
    // prompt comes for both, but for the final response only for copy 1.
    for (int via = 1; via <= Vias; ++via) {
        ECFImprimeVia(ModoGerencial ? trGerencial : trVinculado, via,
                      via == 1 ? Resp.ImagemComprovante1aVia() : Resp.ImagemComprovante2aVia());
        if (!(via == Vias && UltimaResposta)) {
            ComandarECF(opePulaLinhas);
            DoExibeMsg(opmDestaqueVia, Via(via));
        }
    }
}

// Prints one pending response: its special texts, its copies under the document already
// open or a new one, and its authentication message.
bool TIpeTEFD::ImprimirResposta(TIpeTEFDResp& Resp, const TIpeTEFDGrupoRespostasPendentes* Grupo,
                                bool ModoGerencial, bool UltimaResposta, int& OrdemAberta,
                                bool& DocumentoAberto, std::string& MsgAutenticacao) {
    SetGPAtual(Resp.TipoGP());
    const TDateTime inicio = Now();
    int vias = TEF().NumVias();
    // The images decide how many copies are possible: without a second image at most one is
    // printed, and without a first none, whatever the provider's setting. With a setting of 2 and
    // only the first image present, vias ends as 1.
    if (Resp.ImagemComprovante2aVia().empty()) {
        vias = 1;
    }
    if (Resp.ImagemComprovante1aVia().empty()) {
        vias = 0;
    }
    bool mensagens = false;
    // With nothing to print, the special texts are joined into one message the operator must
    // acknowledge. Otherwise they stay on screen while the copies print and are removed
    // afterwards.
    if (vias == 0) {
        const std::string& operador = Resp.TextoEspecialOperador();
        const std::string& cliente = Resp.TextoEspecialCliente();
        if (!(operador + cliente).empty()) {
            DoExibeMsg(opmOK, operador + (operador.empty() ? "" : "\r\n\r\n") + cliente);
        }
    } else {
        ExibirMensagensEspeciais(Resp, mensagens);
        fMensagemOperadorExibida = fMensagemOperadorExibida || mensagens;
        fMensagemClienteExibida = fMensagemClienteExibida || mensagens;
    }
    // A document is opened only when the payment order changes, so responses of one group share
    // it. OrdemAberta belongs to the caller and starts at -1, which makes the first printable
    // response open one.
    if (vias > 0 && Resp.OrdemPagamento() != OrdemAberta) {
        OrdemAberta = Resp.OrdemPagamento();
        if (ModoGerencial) {
            ComandarECF(opeAbreGerencial);
        } else {
            // The linked document is opened with the total of the whole group, because it carries
            // the receipts of all its responses; without a group the response's own value is used.
            ECFAbreVinculado(Resp.DocumentoVinculado(), Grupo ? Grupo->IndiceFPG_ECF : "",
                             Grupo ? Grupo->Total : Resp.ValorTotal());
        }
        // Set only after the opening command returned, so an opening that throws leaves the
        // document counted as closed.
        DocumentoAberto = true;
    }
    ImprimirComprovantesResposta(Resp, vias, ModoGerencial, UltimaResposta);
    if (mensagens) {
        // The time is counted from before printing, so printing itself uses up part of the minimum
        // display time, and a long print adds no wait.
        AguardarTempoMinimoDeExibicao(inicio);
        RemoverMensagens();
        fMensagemOperadorExibida = false;
        fMensagemClienteExibida = false;
    }
    if (ExibirMsgAutenticacao && !Resp.Autenticacao().empty()) {
        MsgAutenticacao = "Favor anotar no verso do Cheque:\r\n" + Resp.Autenticacao();
    }
    // The message of the last response stays in MsgAutenticacao for ImprimirTransacoesPendentes,
    // which shows it once input is released. Messages of earlier responses are shown at once and
    // cleared.
    if (!UltimaResposta && !MsgAutenticacao.empty()) {
        DoExibeMsg(opmOK, MsgAutenticacao);
        MsgAutenticacao.clear();
    }
    return true;
}

// Prints all pending responses once and returns true; failures leave by exception. In the normal
// mode each group gets a linked document, and in management mode everything goes into one report.
bool TIpeTEFD::ImprimirPassada(const TIpeTEFDArrayGrupoRespostasPendentes& Grupos,
                               bool& ModoGerencial, std::string& MsgAutenticacao) {
    const int total = fRespostasPendentes->Count();
    int impressas = 0;
    int ordemAberta = -1;
    bool documentoAberto = false;
    bool gerencialAberto = false;
    auto fecharDocumento = [&]() {
        // Closes with the command that matches how the document was opened and resets the order to
        // -1, so the next group opens a new one. It does nothing when no receipt was printed.
        if (documentoAberto) {
            ComandarECF(gerencialAberto ? opeFechaGerencial : opeFechaVinculado);
            documentoAberto = false;
            gerencialAberto = false;
            ordemAberta = -1;
        }
    };
    if (!ModoGerencial) {
        for (const auto& grupo : Grupos) {
            // Order 999 is the mark RegistrarPagamentosNoECF puts on cheques meant for a
            // management report. The groups are sorted, so once the mode changes the remaining
            // groups are of this kind too. The flag is the caller's, so a retry stays in
            // management mode.
            if (grupo.OrdemPagamento >= 999) {
                ModoGerencial = true;
            }
            for (const auto& resposta : *fRespostasPendentes) {
                if (resposta->OrdemPagamento() != grupo.OrdemPagamento ||
                    resposta->IndiceFPG_ECF() != grupo.IndiceFPG_ECF) {
                    continue;
                }
                ++impressas;
                const bool abriuAntes = documentoAberto;
                ImprimirResposta(*resposta, &grupo, ModoGerencial, impressas == total, ordemAberta,
                                 documentoAberto, MsgAutenticacao);
                // Records the kind of document at the moment it opens, because fecharDocumento
                // needs it later.
                if (!abriuAntes && documentoAberto) {
                    gerencialAberto = ModoGerencial;
                }
            }
            fecharDocumento();
        }
        return true;
    }

    // A retry may find a document left open by the failed pass, and this closes it. A coupon still
    // open is not touched and makes the call throw.
    LiberarECF(TIpeTEFDCupomAberto::Manter);
    for (const auto& resposta : *fRespostasPendentes) {
        ++impressas;
        // One management report for all responses: the order never changes.
        ordemAberta = documentoAberto ? resposta->OrdemPagamento() : ordemAberta;
        // The first response finds ordemAberta at -1 and opens the report; the later ones find
        // their own order there, so ImprimirResposta opens nothing more.
        ImprimirResposta(*resposta, nullptr, true, impressas == total, ordemAberta, documentoAberto,
                         MsgAutenticacao);
        gerencialAberto = true;
    }
    fecharDocumento();
    return true;
}

// Brings the ECF to the free state 'L' by closing what is open. Linked and management documents
// are closed in any case, while Cupom decides whether an open coupon is finished, cancelled or
// left alone.
void TIpeTEFD::LiberarECF(TIpeTEFDCupomAberto Cupom) {
    const char estado = EstadoECF();
    if (estado == 'L') {
        return;
    }
    switch (estado) {
    case 'C':
        ComandarECF(opeFechaVinculado);
        break;
    case 'G':
    case 'R':
        ComandarECF(opeFechaGerencial);
        break;
    case 'N':
    case 'P':
    case 'V':
        if (Cupom == TIpeTEFDCupomAberto::Finalizar) {
            // Passing false keeps input blocked, since the receipts are to be printed next.
            FinalizarCupom(false);
        } else if (Cupom == TIpeTEFDCupomAberto::Cancelar) {
            ComandarECF(opeCancelaCupom);
        }
        break;
    default:
        break;
    }
    // The state is read again, because a command that returned normally does not prove the ECF is
    // free. State 'O' and a coupon that was kept also end here as an error.
    if (EstadoECF() != 'L') {
        throw EIpeTEFDECF("ECF não está LIVRE");
    }
}

void TIpeTEFD::ImprimirTransacoesPendentes() {
    if (fRespostasPendentes->Vazia()) {
        return;
    }
    GravaLog("ImprimirTransacoesPendentes");
    try {
        LiberarECF(TIpeTEFDCupomAberto::Finalizar);
    } catch (...) {
        // Finishing the coupon leaves input blocked for the receipts that now never come.
        if (fTecladoBloqueado) {
            BloquearMouseTeclado(false);
        }
        throw;
    }

    bool impresso = false;
    std::string msgAutenticacao;
    // Settles the sale on both the normal and the failing path: it confirms when the receipts were
    // printed or confirmation comes first, and cancels otherwise. Input is released in either
    // case, before the last authentication message is shown.
    auto concluir = [&]() {
        try {
            if (!ConfirmarAntesDosComprovantes && !impresso) {
                try {
                    // Failure to cancel the coupon is ignored so that the card transactions are
                    // still cancelled.
                    ComandarECF(opeCancelaCupom);
                } catch (...) {
                }
                CancelarTransacoesPendentes();
            } else {
                // When confirmation came before printing, the responses are already marked as
                // sent, so this second call deletes their files and empties the list.
                ConfirmarTransacoesPendentes(true);
            }
        } catch (...) {
            BloquearMouseTeclado(false);
            throw;
        }
        BloquearMouseTeclado(false);
        if (!msgAutenticacao.empty()) {
            DoExibeMsg(opmOK, msgAutenticacao);
        }
    };
    try {
        if (ConfirmarAntesDosComprovantes) {
            // Passing false keeps the responses and their files, which printing still needs.
            ConfirmarTransacoesPendentes(false);
        }
        TIpeTEFDArrayGrupoRespostasPendentes grupos;
        AgruparRespostasPendentes(grupos);
        BloquearMouseTeclado(true);
        bool modoGerencial = false;
        // Each round prints all responses again from the first. An ECF error leads to a question
        // to the operator, while another kind of exception leaves the loop and settles the sale
        // through concluir.
        while (!impresso) {
            fMensagemOperadorExibida = false;
            fMensagemClienteExibida = false;
            try {
                impresso = ImprimirPassada(grupos, modoGerencial, msgAutenticacao);
            } catch (const EIpeTEFDECF&) {
                RemoverMensagens();
            } catch (...) {
                RemoverMensagens();
                throw;
            }
            if (!impresso) {
                // Any answer but yes leaves impresso false, and concluir then cancels unless
                // confirmation came first.
                if (DoExibeMsg(opmYesNo, MsgErroImpressaoTEF) != mrYes) {
                    break;
                }
                // After a failure the whole set goes into a management report, as the linked
                // documents may already have been partly used.
                modoGerencial = true;
            }
        }
    } catch (...) {
        // The sale must be settled even when printing ended in an error, which is passed on
        // afterwards.
        concluir();
        throw;
    }
    concluir();
    fRespostasPendentes->Clear();
}

// Returns true when the closing loop must stop with the coupon as it is, and false when the coupon
// was told to close and the loop should read the state again. With a subtotal of 0 the coupon
// closes at once. With 30.00 left after the payments are printed it returns true, leaving the
// coupon open.
bool TIpeTEFD::RegraFechamentoCupom() {
    if (InfoECFAsDouble(ineSubTotal) <= 0) {
        ComandarECF(opeFechaCupom);
        return false;
    }
    // The default of 0 makes an answer that is not a number count as nothing to pay, instead of
    // raising the conversion error.
    if (InfoECFAsDouble(ineTotalAPagar, 0) <= 0) {
        return true;
    }
    ComandarECF(opeImprimePagamentos);
    if (InfoECFAsDouble(ineSubTotal) > 0) {
        return true;
    }
    ComandarECF(opeFechaCupom);
    return false;
}

// Sends each group not yet registered to the ECF and gives its responses a payment order. Order 0
// means not registered; two such groups, "02" and "03", receive orders 1 and 2, and a second call
// then skips them.
void TIpeTEFD::RegistrarPagamentosNoECF() {
    TIpeTEFDArrayGrupoRespostasPendentes grupos;
    AgruparRespostasPendentes(grupos);
    int ordem = 0;
    for (const auto& grupo : grupos) {
        if (grupo.OrdemPagamento != 0) {
            ordem = grupo.OrdemPagamento;
            continue;
        }
        ++ordem;
        // No payment is sent once the subtotal is covered, but the responses still get their
        // order, which the printing step uses to group them.
        if (InfoECFAsDouble(ineSubTotal) > 0 && grupo.Total > 0) {
            ECFPagamento(grupo.IndiceFPG_ECF, grupo.Total);
        }
        bool chequeGerencial = false;
        for (const auto& resposta : *fRespostasPendentes) {
            if (resposta->IndiceFPG_ECF() != grupo.IndiceFPG_ECF ||
                resposta->OrdemPagamento() != 0) {
                continue;
            }
            if (resposta->Header() == "CHQ" && CHQEmGerencial) {
                // A cheque bound for the management report gets 999 so that it sorts after the
                // others and switches ImprimirPassada to that mode.
                resposta->SetOrdemPagamento(999);
                chequeGerencial = true;
            } else {
                resposta->SetOrdemPagamento(ordem);
            }
        }
        if (chequeGerencial) {
            // Gives the number back, so a group made up only of such cheques does not use up a
            // payment order.
            --ordem;
        }
    }
}

// Takes the coupon step by step until the ECF is free: 'V' is subtotalled, 'P' gets its payments
// and is closed, and the state is read again after each step. A usual run goes V, P, L.
bool TIpeTEFD::FinalizarCupomRodada(bool DesbloquearMouseTecladoNoTermino) {
    BloquearMouseTeclado(true);
    try {
        char estado = EstadoECF();
        const bool naoFiscal = estado == 'N';
        char simulado = 'N';
        // The simulated cycle of a non-fiscal receipt swallows errors; an ECF that never gets
        // free ends it after a bounded number of rounds.
        int rodadas = 0;
        while (estado != 'L') {
            if (++rodadas > MaximoRodadasFinalizarCupom) {
                throw EIpeTEFDECF("Erro ao obter Estado do ECF");
            }
            bool parar = false;
            try {
                if (estado == 'O') {
                    throw EIpeTEFDECF("Erro ao obter Estado do ECF");
                }
                if (naoFiscal) {
                    // A non-fiscal receipt keeps reporting 'N', so the steps are simulated: the
                    // first round acts as 'V', the second as 'P' and the third as 'N', then the
                    // cycle starts again.
                    simulado = simulado == 'N' ? 'V' : simulado == 'V' ? 'P' : 'N';
                    estado = simulado;
                }
                switch (estado) {
                case 'V':
                    ECFSubtotaliza(fRespostasPendentes->TotalDesconto());
                    break;
                case 'P':
                    // With automatic payment on, this step registers nothing and goes straight to
                    // closing.
                    if (!fAutoEfetuarPagamento) {
                        RegistrarPagamentosNoECF();
                    }
                    parar = RegraFechamentoCupom();
                    break;
                case 'N':
                    parar = RegraFechamentoCupom();
                    break;
                default:
                    throw EIpeTEFDErro("ECF deve estar em Venda ou Pagamento");
                }
            } catch (...) {
                // A simulated subtotal or payment may not apply to the receipt, so its failure is
                // skipped. An error in the 'N' step, or with a fiscal coupon, goes on to the
                // caller.
                if (!(naoFiscal && (simulado == 'V' || simulado == 'P'))) {
                    throw;
                }
            }
            // Ends the round successfully even though the ECF is not free; LiberarECF is where a
            // coupon left open is noticed.
            if (parar) {
                break;
            }
            estado = EstadoECF();
        }
    } catch (...) {
        if (DesbloquearMouseTecladoNoTermino) {
            BloquearMouseTeclado(false);
        }
        throw;
    }
    if (DesbloquearMouseTecladoNoTermino) {
        BloquearMouseTeclado(false);
    }
    return true;
}

// Repeats the round while the operator answers yes to an ECF error. When the operator gives up,
// the coupon is cancelled and DesistirDoCupom cancels the card transactions, and other exceptions
// do the latter before going on.
void TIpeTEFD::FinalizarCupom(bool DesbloquearMouseTecladoNoTermino) {
    GravaLog(std::string("FinalizarCupom") +
             (DesbloquearMouseTecladoNoTermino ? ", DesbloquearMouseTecladoNoTermino" : ""));
    bool feito = false;
    try {
        while (!feito) {
            try {
                feito = FinalizarCupomRodada(DesbloquearMouseTecladoNoTermino);
            } catch (const EIpeTEFDECF&) {
            }
            if (!feito && DoExibeMsg(opmYesNo, MsgErroImpressaoTEF) != mrYes) {
                try {
                    // The coupon may already be closed or the printer may not answer; giving up
                    // must continue to the card transactions all the same.
                    ComandarECF(opeCancelaCupom);
                } catch (...) {
                }
                break;
            }
        }
    } catch (...) {
        if (!feito) {
            DesistirDoCupom();
        }
        throw;
    }
    if (!feito) {
        DesistirDoCupom();
    }
}

void TIpeTEFD::DesistirDoCupom() {
    // No receipt follows a coupon given up, so input blocked for them is given back.
    try {
        CancelarTransacoesPendentes();
    } catch (...) {
        // The flag is tested so that input is released only if it is blocked, because releasing
        // also discards keys already typed.
        if (fTecladoBloqueado) {
            BloquearMouseTeclado(false);
        }
        throw;
    }
    if (fTecladoBloqueado) {
        BloquearMouseTeclado(false);
    }
}

// ---------------------------------------------------------------------------------------
// ECF and operator bridge

void TIpeTEFD::GravaLog(const std::string& Linha) {
    // Lines go to the log of the current provider and are dropped when there is none, so logging
    // never fails for want of a provider.
    if (fTefClass != nullptr) {
        fTefClass->GravaLog(Linha);
    }
}

namespace {
std::string NomeProvedor(TIpeTEFDClass* Provedor) {
    return Provedor != nullptr ? Provedor->Name() : "";
}
} // namespace

// Shows a message through OnExibeMsg and returns the operator's answer, mrNone when no handler is
// set. Callers compare with mrYes, so a missing answer counts as no.
TModalResult TIpeTEFD::DoExibeMsg(TIpeTEFDOperacaoMensagem Operacao, const std::string& Mensagem,
                                  bool IniciarTempo) {
    GravaLog(NomeProvedor(fTefClass) + " DoExibeMsg: Oper: " +
             IdentificadorOperacaoMensagem(Operacao) + " Mensagem: " + Mensagem);
    // Client messages have their own timer, and all other operations share the operator's. The
    // reference lets the same variable be waited on here and restarted at the end.
    TDateTime& tempo = Operacao == opmExibirMsgCliente ? fTempoInicialMensagemCliente
                                                       : fTempoInicialMensagemOperador;
    if (tempo != 0) {
        AguardarTempoMinimoDeExibicao(tempo);
    }
    if (Operacao == opmOK || Operacao == opmYesNo || Operacao == opmDestaqueVia) {
        RestaurarFocoAplicacao();
    }
    // The operator must be able to answer these two kinds, so blocked input is released for the
    // call and blocked again afterwards, also when the handler throws.
    const bool desbloquear = fTecladoBloqueado && (Operacao == opmOK || Operacao == opmYesNo);
    if (desbloquear) {
        BloquearMouseTeclado(false);
    }
    TModalResult resultado = mrNone;
    try {
        if (OnExibeMsg) {
            OnExibeMsg(Operacao, Mensagem, resultado);
        }
    } catch (...) {
        if (desbloquear) {
            BloquearMouseTeclado(true);
        }
        throw;
    }
    if (desbloquear) {
        BloquearMouseTeclado(true);
    }
    // Zero means no minimum time is running. With IniciarTempo set, the next message on the same
    // timer first waits until this one has been shown long enough.
    tempo = IniciarTempo ? Now() : 0;
    return resultado;
}

// Waits out what is left of EsperaMinimaMensagemFinal. With a minimum of 5 and 3 seconds already
// passed, it stays about 2 more, handling window messages between pauses so the screen stays
// alive.
void TIpeTEFD::AguardarTempoMinimoDeExibicao(TDateTime TempoInicial) {
    int segundos = SegundosEntreTEF(Now(), TempoInicial);
    while (segundos < EsperaMinimaMensagemFinal) {
        GravaLog(NomeProvedor(fTefClass) + " AguardarTempoMinimoDeExibicao: " +
                 FormatFloat("###.##", segundos, TFormatSettings::Brazilian()) + " segundos");
        if (OnAguardaResp) {
            bool interromper = false;
            OnAguardaResp("TempoMinimoMensagemFinal", segundos, interromper);
        }
        fAmbiente->Sleep(fEsperaSleep);
        fAmbiente->ProcessarMensagens();
        segundos = SegundosEntreTEF(Now(), TempoInicial);
    }
}

int TIpeTEFD::ComandarECF(TIpeTEFDOperacaoECF Operacao) {
    const std::string id = IdentificadorOperacaoECF(Operacao);
    GravaLog(NomeProvedor(fTefClass) + " ComandarECF: Oper: " + id);
    // The starting -1 means that nobody handled the operation; the handler is expected to put 0
    // for failure and 1 or more for success. A missing handler therefore ends in the same error as
    // one that ignores the operation.
    int retorno = -1;
    if (OnComandaECF) {
        // Resp() needs a current provider, so without one this throws EIpeTEFDErro, which the
        // retry loops do not catch.
        OnComandaECF(Operacao, Resp(), retorno);
    }
    if (retorno < 1) {
        const std::string erro = retorno < 0
                                     ? "Operação [" + id + "] não tratada em \"OnComandaECF\""
                                     : "Erro ao executar Operação: [" + id + "]";
        GravaLog(erro);
        throw EIpeTEFDECF(erro);
    }
    return retorno;
}

namespace {
// Applies the rule of ComandarECF to the dedicated handlers: a negative value means not handled, 0
// means failed, and both raise EIpeTEFDECF so that the operator can be offered another try.
void VerificarRetornoECF(int Retorno, const std::string& NaoTratado, const std::string& Erro) {
    if (Retorno < 0) {
        throw EIpeTEFDECF(NaoTratado);
    }
    if (Retorno == 0) {
        throw EIpeTEFDECF(Erro);
    }
}
} // namespace

int TIpeTEFD::ECFSubtotaliza(double DescAcre) {
    GravaLog(NomeProvedor(fTefClass) +
             " ECFSubtotaliza: DescAcres: " + FormatarValorTEF("0.00", DescAcre));
    // The dedicated handler is optional. Without it the general subtotal command is used, which
    // does not receive the discount value.
    if (!OnComandaECFSubtotaliza) {
        return ComandarECF(opeSubTotalizaCupom);
    }
    int retorno = -1;
    OnComandaECFSubtotaliza(DescAcre, retorno);
    VerificarRetornoECF(retorno, "\"OnComandaECFSubtotaliza\" não tratada",
                        "Erro ao executar \"OnComandaECFSubtotaliza\"");
    // The dedicated handler covers only the subtotal, so the payments are asked for separately; a
    // failure there also fails the subtotal.
    ComandarECF(opeImprimePagamentos);
    return retorno;
}

int TIpeTEFD::ECFPagamento(const std::string& Indice, double Valor) {
    GravaLog(NomeProvedor(fTefClass) + " ECFPagamento: Indice: " + Indice +
             " Valor: " + FormatarValorTEF("0.00", Valor));
    int retorno = -1;
    if (OnComandaECFPagamento) {
        OnComandaECFPagamento(Indice, Valor, retorno);
    }
    VerificarRetornoECF(retorno, "\"OnComandaECFPagamento\" não tratada",
                        "Erro ao executar \"OnComandaECFPagamento\"");
    return retorno;
}

int TIpeTEFD::ECFAbreVinculado(const std::string& COO, const std::string& Indice, double Valor) {
    GravaLog(NomeProvedor(fTefClass) + " ECFAbreVinculado: COO: " + COO + " Indice: " + Indice +
             " Valor: " + FormatarValorTEF("0.00", Valor));
    int retorno = -1;
    if (OnComandaECFAbreVinculado) {
        OnComandaECFAbreVinculado(COO, Indice, Valor, retorno);
    }
    VerificarRetornoECF(retorno, "\"OnComandaECFAbreVinculado\" não tratado",
                        "Erro ao executar \"OnComandaECFAbreVinculado\"");
    return retorno;
}

int TIpeTEFD::ECFImprimeVia(TIpeTEFDTipoRelatorio TipoRelatorio, int Via,
                            const std::vector<std::string>& ImagemComprovante) {
    GravaLog(NomeProvedor(fTefClass) + " ECFImprimeVia: " +
             IdentificadorTipoRelatorio(TipoRelatorio) + " Via: " + IntToStr(Via));
    int retorno = -1;
    if (OnComandaECFImprimeVia) {
        OnComandaECFImprimeVia(TipoRelatorio, Via, ImagemComprovante, retorno);
    }
    VerificarRetornoECF(retorno, "\"OnComandaECFImprimeVia\" não tratado",
                        "Erro ao executar \"OnComandaECFImprimeVia\"");
    return retorno;
}

// Asks the ECF until it gives a text, so the result is never empty. A handler error or too many
// empty answers leads to a question: yes starts a new series of attempts, and any other answer
// raises EIpeTEFDECF.
std::string TIpeTEFD::InfoECFAsString(TIpeTEFDInfoECF Operacao) {
    GravaLog("InfoECF: " + IdentificadorInfoECF(Operacao));
    std::string retorno;
    int vazias = 0;
    while (retorno.empty()) {
        try {
            if (OnInfoECF) {
                OnInfoECF(Operacao, retorno);
            }
            // An ECF that keeps answering nothing is asked a bounded number of times.
            if (retorno.empty() && ++vazias >= MaximoRespostasVaziasECF) {
                // Thrown inside the try on purpose of reaching the handler just below, which asks
                // the operator in the same way as for an error of the event.
                throw EIpeTEFDECF("Retorno vazio de \"OnInfoECF( " +
                                  IdentificadorInfoECF(Operacao) + " )\"");
            }
        } catch (const std::exception& e) {
            vazias = 0;
            GravaLog(NomeProvedor(fTefClass) + "   Erro: " + e.what());
            if (DoExibeMsg(opmYesNo, "Impressora não responde.\r\nDeseja continuar ?") != mrYes) {
                // The error is raised again as EIpeTEFDECF whatever its first type, so callers
                // treat it as printer trouble.
                throw EIpeTEFDECF(e.what());
            }
            // A handler may have written part of an answer before throwing; clearing it makes the
            // loop ask again.
            retorno.clear();
        }
    }
    GravaLog("    Ret: " + retorno);
    return retorno;
}

// A text that is not a number is replaced by DefaultValue. InfoECFSemValor serves as the mark for
// no usable value and is refused, whereas a caller that passes 0 simply gets 0.
double TIpeTEFD::InfoECFAsDouble(TIpeTEFDInfoECF Operacao, int DefaultValue) {
    const std::string texto = InfoECFAsString(Operacao);
    double valor = 0;
    if (!TryStrToFloatAnySeparator(texto, valor)) {
        valor = DefaultValue;
    }
    valor = ArredondaTEF(valor);
    if (valor == InfoECFSemValor) {
        throw EIpeTEFDErro("Erro na conversão do Valor Retornado de: OnInfoECF( " +
                           IdentificadorInfoECF(Operacao) + ")");
    }
    return valor;
}

// Only the first letter counts, in either case, so "venda" is read as 'V'. A letter outside the
// list raises EIpeTEFDECF, and the switches on the state can rely on these eight values.
char TIpeTEFD::EstadoECF() {
    const std::string retorno = PadRight(InfoECFAsString(ineEstadoECF), 1);
    const char estado = UpperCase(retorno.substr(0, 1))[0];
    if (std::string("LVPCRGNO").find(estado) == std::string::npos) {
        throw EIpeTEFDECF("Retorno de \"OnInfoEcf( ineEstadoECF, Retorno )\" deve ser:\r\n"
                          "\"L\" = Livre\r\n"
                          "\"V\" = Venda de Itens\r\n"
                          "\"P\" - Pagamento (ou SubTotal efetuado)\r\n"
                          "\"C\" ou \"R\" - CDC ou Cupom Vinculado\r\n"
                          "\"G\" ou \"R\" - Relatório Gerencial\r\n"
                          "\"N\" - Recebimento Não Fiscal\r\n"
                          "\"O\" - Outro");
    }
    return estado;
}

void TIpeTEFD::BloquearMouseTeclado(bool Bloqueia) {
    // Recorded before the handlers run, since DoExibeMsg and the error paths use this flag to know
    // whether input has to be released.
    fTecladoBloqueado = Bloqueia;
    GravaLog(std::string("BloquearMouseTeclado: ") + (Bloqueia ? "SIM" : "NAO"));
    bool tratado = false;
    if (OnBloqueiaMouseTeclado) {
        OnBloqueiaMouseTeclado(Bloqueia, tratado);
    }
    if (!Bloqueia) {
        // Keys typed during the block are thrown away before the environment releases input, so
        // they cannot answer the next message by accident.
        LimparTeclado();
    }
    if (!tratado) {
        fAmbiente->BloquearEntrada(Bloqueia);
    }
}

void TIpeTEFD::LimparTeclado() {
    // A handler that sets tratado to true replaces the environment's own action; with no handler,
    // or one that leaves it false, the default runs. Blocking input and restoring focus follow the
    // same pattern.
    bool tratado = false;
    if (OnLimpaTeclado) {
        OnLimpaTeclado(tratado);
    }
    if (!tratado) {
        fAmbiente->RemoverMensagensTeclado();
    }
}

void TIpeTEFD::RestaurarFocoAplicacao() {
    bool tratado = false;
    if (OnRestauraFocoAplicacao) {
        OnRestauraFocoAplicacao(tratado);
    }
    if (!tratado) {
        // DoExibeMsg comes here before messages that call for the operator's attention, so that
        // they do not open behind another window.
        fAmbiente->TrazerAplicacaoParaFrente();
    }
}
