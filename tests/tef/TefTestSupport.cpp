/*
 * Builds the surroundings a TIpeTEFD runs in during a test, plus the helpers that read back what
 * happened. TefTeste::SetUp makes the folder, the clock, the in-process client, the environment
 * and the component in that order, because later pieces use earlier ones. When the component
 * sleeps through AmbienteTeste, the client gets its turn to poll, so both sides advance in turn on
 * one thread. DonoFalso's callbacks and the client's requests land in the same Eventos list, which
 * keeps their relative order. The free functions at the end wait for child processes and read a
 * client's log.
 */
#include "TefTestSupport.h"

#include "platform/StrUtils.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives an empty
// string, the same as an empty file.
std::string LerArquivo(const fs::path& Arquivo) {
    std::ifstream entrada(Arquivo, std::ios::binary);
    std::stringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

PastaTemporaria::PastaTemporaria() {
    std::string modelo = (fs::temp_directory_path() / "tef_XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable
    // buffer.
    fRaiz = mkdtemp(modelo.data());
    fs::create_directories(DriveC());
    SetDriveRoot('C', DriveC());
    SetExecutableFolder(fRaiz / "host");
}

PastaTemporaria::~PastaTemporaria() {
    SetDriveRoot('C', {});
    SetExecutableFolder({});
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(fRaiz, ec);
}

RelogioFalso::RelogioFalso() : fAgora(EncodeDateTime(2026, 12, 27, 10, 0, 0, 0)) {
    // The installed clock reads fAgora through this object, so the destructor has to reset it
    // before the object goes away.
    SetClock([this] { return fAgora; });
}

RelogioFalso::~RelogioFalso() {
    ResetClock();
}

void AmbienteTeste::Sleep(int Milisegundos) {
    // The response wait has no deadline of its own: a test whose client never answers fails
    // here instead of hanging.
    if (Sonos.size() >= LimiteSonos) {
        throw std::runtime_error("a wait that never ends");
    }
    Sonos.push_back(Milisegundos);
    // The clock moves before AoDormir runs, so whatever the client does in this round already sees
    // the later time.
    fRelogio->Avancar(Milisegundos);
    if (RealMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(RealMs));
    }
    if (AoDormir) {
        AoDormir();
    }
}

bool AmbienteTeste::BloquearEntrada(bool Bloqueia) {
    Bloqueios.push_back(Bloqueia);
    return true;
}

bool AmbienteTeste::IniciarPrograma(const fs::path& Programa,
                                    const std::vector<std::string>& Args) {
    // The attempt is recorded before PermitirIniciar is looked at, so a refused start still shows
    // in both lists but adds no pid.
    ProgramasIniciados.push_back(Programa.string());
    ArgumentosIniciados.push_back(Args);
    if (!PermitirIniciar) {
        return false;
    }
    const int pid = IniciarProcesso(Programa, Args);
    if (pid > 0) {
        Processos.push_back(pid);
    }
    return pid > 0;
}

// The handlers keep a pointer to this owner, so it must stay alive for as long as the component
// can raise events.
void DonoFalso::Conectar(TIpeTEFD& Tef) {
    Tef.OnExibeMsg = [this](TIpeTEFDOperacaoMensagem Op, const std::string& Msg,
                            TModalResult& Resultado) {
        Mensagens.emplace_back(Op, Msg);
        Eventos.push_back("Msg:" + IdentificadorOperacaoMensagem(Op) + ":" + Msg);
        // Each yes/no question uses up one queued answer. With mrYes alone in the queue, the first
        // question gets mrYes and the second mrNo. Operations other than opmYesNo and opmOK leave
        // Resultado as the component set it.
        if (Op == opmYesNo) {
            Resultado = Respostas.empty() ? mrNo : Respostas.front();
            if (!Respostas.empty()) {
                Respostas.pop_front();
            }
        } else if (Op == opmOK) {
            Resultado = mrOk;
        }
    };
    Tef.OnComandaECF = [this](TIpeTEFDOperacaoECF Op, TIpeTEFDResp&, int& Retorno) {
        Eventos.push_back("ECF:" + IdentificadorOperacaoECF(Op));
        // These four operations end a document, so later queries for ineEstadoECF answer "L"
        // instead of the starting state.
        if (Op == opeFechaCupom || Op == opeCancelaCupom || Op == opeFechaVinculado ||
            Op == opeFechaGerencial) {
            Estado = "L";
        }
        Retorno = 1;
    };
    Tef.OnComandaECFAbreVinculado = [this](const std::string& COO, const std::string& Indice,
                                           double Valor, int& Retorno) {
        // std::to_string writes six decimals, so a value of 12.5 is recorded as 12.500000 and
        // expected events must be spelled that way.
        Eventos.push_back("AbreVinculado:" + COO + ":" + Indice + ":" + std::to_string(Valor));
        Retorno = 1;
    };
    Tef.OnComandaECFImprimeVia = [this](TIpeTEFDTipoRelatorio Tipo, int Via,
                                        const std::vector<std::string>& Imagem, int& Retorno) {
        if (ImprimeViaLancaErro) {
            throw std::runtime_error("impressora desligada");
        }
        Eventos.push_back("ImprimeVia:" + IdentificadorTipoRelatorio(Tipo) + ":" +
                          std::to_string(Via));
        // A failed print is recorded as an event but its image is not kept. With FalhasImprimeVia
        // at 2, three calls give three events and one entry in Vias.
        if (FalhasImprimeVia > 0) {
            --FalhasImprimeVia;
            Retorno = 0;
            return;
        }
        Vias.push_back(Imagem);
        Retorno = 1;
    };
    Tef.OnBloqueiaMouseTeclado = [this](bool Bloqueia, bool&) {
        BloqueiosTeclado.push_back(Bloqueia);
    };
    Tef.OnComandaECFPagamento = [this](const std::string& Indice, double Valor, int& Retorno) {
        Eventos.push_back("Pagamento:" + Indice + ":" + std::to_string(Valor));
        Retorno = 1;
    };
    Tef.OnInfoECF = [this](TIpeTEFDInfoECF Op, std::string& Retorno) {
        // Any query other than the state and the subtotal gets TotalAPagar.
        Retorno = Op == ineEstadoECF ? Estado : Op == ineSubTotal ? SubTotal : TotalAPagar;
    };
}

std::vector<std::string> DonoFalso::EventosCom(const std::string& Prefixo) const {
    std::vector<std::string> achados;
    for (const auto& e : Eventos) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (e.rfind(Prefixo, 0) == 0) {
            achados.push_back(e);
        }
    }
    return achados;
}

bool DonoFalso::MensagemContem(const std::string& Trecho) const {
    for (const auto& m : Mensagens) {
        if (m.second.find(Trecho) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void TefTeste::SetUp() {
    fPasta = std::make_unique<PastaTemporaria>();
    fRelogio = std::make_unique<RelogioFalso>();
    fs::create_directories(Nativo(R"(C:\TEF_DIAL\req)"));
    fs::create_directories(Nativo(R"(C:\TEF_DIAL\resp)"));
    // No client exists yet, so this call just writes the empty script file that the client below
    // is given.
    Roteiro("");
    fCliente = std::make_unique<FakeTefClient>(
        FakeTefClient::Pastas{Nativo(R"(C:\TEF_DIAL\req\intpos.001)"),
                              Nativo(R"(C:\TEF_DIAL\resp\intpos.001)"),
                              Nativo(R"(C:\TEF_DIAL\resp\intpos.sts)")},
        fPasta->Raiz() / "roteiro.txt", fs::path());
    fAmbiente = std::make_shared<AmbienteTeste>(fRelogio.get());
    // The client is looked up at each sleep, so one replaced by Roteiro is used from the next
    // sleep on. A record beginning "CNF;" is logged as "REQ:CNF". With fClienteAtivo false the
    // client never polls, which plays a client that doesn't answer.
    fAmbiente->AoDormir = [this] {
        if (fClienteAtivo && fCliente->Poll()) {
            const auto& ultimo = fCliente->Recebidos().back();
            fDono.Eventos.push_back("REQ:" + ultimo.substr(0, ultimo.find(';')));
        }
    };
    CriarComponente();
}

// The component goes first because its handlers and environment point into the fixture. The
// environment holds a plain pointer to the clock, and the folder goes last, once nothing here uses
// its files.
void TefTeste::TearDown() {
    fTef.reset();
    fAmbiente.reset();
    fRelogio.reset();
    fPasta.reset();
}

fs::path TefTeste::Nativo(const std::string& Windows) const {
    return NativePath(Windows);
}

void TefTeste::Roteiro(const std::string& Texto) {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // new client is built.
    std::ofstream(fPasta->Raiz() / "roteiro.txt", std::ios::trunc) << Texto;
    // The client reads its script at the first request it sees.
    if (fCliente) {
        fCliente = std::make_unique<FakeTefClient>(
            FakeTefClient::Pastas{Nativo(R"(C:\TEF_DIAL\req\intpos.001)"),
                                  Nativo(R"(C:\TEF_DIAL\resp\intpos.001)"),
                                  Nativo(R"(C:\TEF_DIAL\resp\intpos.sts)")},
            fPasta->Raiz() / "roteiro.txt", fs::path());
    }
}

void TefTeste::CriarComponente() {
    // The old component is destroyed before the new one is built, so the two never share the
    // folders. The owner and the environment stay, and their records keep growing across the
    // restart.
    fTef.reset();
    fTef = std::make_unique<TIpeTEFD>();
    fTef->SetAmbiente(fAmbiente);
    fTef->SetEsperaSleep(10);
    fTef->SetAutoFinalizarCupom(false);
    fDono.Conectar(*fTef);
}

std::vector<std::string> TefTeste::ArquivosBackup() const {
    std::vector<std::string> nomes;
    std::error_code ec;
    // With the error code, a TEF folder that was never created gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(fPasta->Raiz() / "host" / "TEF", ec)) {
        // The last request identifier is kept there too; it is no transaction.
        if (!EndsText(".seq", e.path().filename().string())) {
            nomes.push_back(e.path().filename().string());
        }
    }
    // Directory order is unspecified; sorting lets tests compare the names directly.
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

std::vector<std::string> TefTeste::Recebidos(const std::string& Header) const {
    std::vector<std::string> achados;
    for (const auto& r : fCliente->Recebidos()) {
        // The semicolon makes the whole header match, so asking for "CN" does not find "CNF".
        if (r.rfind(Header + ";", 0) == 0) {
            achados.push_back(r);
        }
    }
    return achados;
}

int EsperarFilho(int Pid, std::chrono::seconds Limite) {
    // A steady real clock is used here, since the fake one does not move while a child runs.
    const auto fim = std::chrono::steady_clock::now() + Limite;
    int estado = 0;
    while (waitpid(Pid, &estado, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > fim) {
            kill(Pid, SIGKILL);
            // This blocking wait reaps the killed child and fills in the status that is returned.
            waitpid(Pid, &estado, 0);
            ADD_FAILURE() << "child did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return estado;
}

std::vector<Pedido> LerPedidos(const fs::path& Log) {
    std::vector<Pedido> pedidos;
    for (const auto& registro : FakeTefClient::LerLog(Log)) {
        Pedido pedido;
        std::stringstream partes(registro);
        std::getline(partes, pedido.Header, ';');
        for (std::string campo; std::getline(partes, campo, ';');) {
            // The first " = " splits name from value, so "CNF;012-000 = 77" gives the header CNF
            // and the field 012-000 holding 77. Parts with neither this separator nor the NSU:
            // prefix are dropped, and a repeated name keeps its last value.
            const auto p = campo.find(" = ");
            if (campo.rfind("NSU:", 0) == 0) {
                pedido.Campos["NSU"] = campo.substr(4);
            } else if (p != std::string::npos) {
                pedido.Campos[campo.substr(0, p)] = campo.substr(p + 3);
            }
        }
        pedidos.push_back(pedido);
    }
    return pedidos;
}

// Gives up quietly after five seconds, so the caller has to check the outcome itself. The last
// pause leaves the client time for work that follows the removal of the file.
void EsperarCliente(const fs::path& Req) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fs::exists(Req) && std::chrono::steady_clock::now() < fim) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

std::string Liquidacoes(const std::vector<Pedido>& Pedidos, const std::string& NSU) {
    std::string resultado;
    for (const auto& pedido : Pedidos) {
        // The match is on field 012-000, not on the NSU entry. For "77", a CNF of 77, an NCN of 78
        // and a CNC of 77 give "CNF CNC"; no match gives an empty string.
        const auto nsu = pedido.Campos.find("012-000");
        if ((pedido.Header == "CNF" || pedido.Header == "NCN" || pedido.Header == "CNC") &&
            nsu != pedido.Campos.end() && nsu->second == NSU) {
            resultado += (resultado.empty() ? "" : " ") + pedido.Header;
        }
    }
    return resultado;
}
