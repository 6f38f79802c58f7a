#pragma once

#include "FakeTefClient.h"
#include "IpeTEFD.h"
#include "IpeTEFDClass.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The bytes of a file, as written.
std::string LerArquivo(const fs::path& Arquivo);

// A temporary folder that stands for drive C and for the host's folder.
class PastaTemporaria {
public:
    PastaTemporaria();
    ~PastaTemporaria();
    const fs::path& Raiz() const { return fRaiz; }
    fs::path DriveC() const { return fRaiz / "C"; }

private:
    fs::path fRaiz;
};

// A clock that only moves when the component sleeps.
class RelogioFalso {
public:
    RelogioFalso();
    ~RelogioFalso();
    void Avancar(int Milisegundos) { fAgora += Milisegundos / 86400000.0; }
    TDateTime Agora() const { return fAgora; }

private:
    TDateTime fAgora;
};

// Sleeps move the fake clock and give the in-process client a round; nothing waits for real
// unless RealMs is set (for peers running as programs).
class AmbienteTeste : public TIpeTEFDAmbiente {
public:
    explicit AmbienteTeste(RelogioFalso* Relogio) : fRelogio(Relogio) {}
    void Sleep(int Milisegundos) override;
    bool BloquearEntrada(bool Bloqueia) override;
    bool IniciarPrograma(const fs::path& Programa, const std::vector<std::string>& Args) override;

    std::function<void()> AoDormir;
    std::vector<int> Sonos;
    std::vector<bool> Bloqueios;
    std::vector<std::string> ProgramasIniciados;
    std::vector<std::vector<std::string>> ArgumentosIniciados;
    std::vector<int> Processos;
    int RealMs = 0;
    size_t LimiteSonos = 100000;
    bool PermitirIniciar = true;

private:
    RelogioFalso* fRelogio;
};

// The owner of the component: an ECF and an operator that record what they are asked.
struct DonoFalso {
    std::string Estado = "P";
    std::string SubTotal = "100,00";
    std::string TotalAPagar = "0";
    std::vector<std::string> Eventos; // shared with the in-process client's requests
    std::vector<std::pair<TIpeTEFDOperacaoMensagem, std::string>> Mensagens;
    std::deque<TModalResult> Respostas; // answers to opmYesNo; No when empty
    int FalhasImprimeVia = 0;           // ImprimeVia answers 0 this many times
    bool ImprimeViaLancaErro = false;   // ImprimeVia raises a non-ECF error
    std::vector<std::vector<std::string>> Vias;
    std::vector<bool> BloqueiosTeclado;

    void Conectar(TIpeTEFD& Tef);
    std::vector<std::string> EventosCom(const std::string& Prefixo) const;
    bool MensagemContem(const std::string& Trecho) const;
};

// A component wired to a fake owner, a fake clock and the in-process client of TEF_DIAL.
class TefTeste : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path Nativo(const std::string& Windows) const;
    void Roteiro(const std::string& Texto);
    // Creates the component (again: a fresh one sees the same folders).
    void CriarComponente();
    std::vector<std::string> ArquivosBackup() const;
    std::vector<std::string> Recebidos(const std::string& Header) const;

    std::unique_ptr<PastaTemporaria> fPasta;
    std::unique_ptr<RelogioFalso> fRelogio;
    std::shared_ptr<AmbienteTeste> fAmbiente;
    std::unique_ptr<FakeTefClient> fCliente;
    std::unique_ptr<TIpeTEFD> fTef;
    DonoFalso fDono;
    bool fClienteAtivo = true;
};

// Settles leftovers at start by a fixed fate, as the handler does from the issue journal, and
// keeps what the start did with each one.
struct DestinoFixo {
    TIpeTEFDDestino Destino = dtDesfazer;
    std::vector<TIpeTEFDLiquidacao> Liquidadas;
    void Ligar(TIpeTEFD& Tef) {
        Tef.OnDestinoTransacao = [this](TIpeTEFDResp&) { return Destino; };
        Tef.OnTransacaoLiquidada = [this](const TIpeTEFDLiquidacao& L) { Liquidadas.push_back(L); };
    }
};

struct CasoDestino {
    const char* Nome;
    TIpeTEFDDestino Destino;
    TIpeTEFDDesfecho Desfecho;
    bool BackupFica; // the backup file stays for a later start
};

// The three fates: confirmed when issued, undone when not, kept while not known.
inline const CasoDestino CasosDestino[] = {
    {"issued", dtConfirmar, TIpeTEFDDesfecho::Confirmada, false},
    {"not issued", dtDesfazer, TIpeTEFDDesfecho::Desfeita, false},
    {"not known yet", dtManter, TIpeTEFDDesfecho::Mantida, true},
};

// Waits for a child for at most the given time; kills it when it takes longer. Returns its
// wait status.
int EsperarFilho(int Pid, std::chrono::seconds Limite);

// One request the fake client received: its header and fields.
struct Pedido {
    std::string Header;
    std::map<std::string, std::string> Campos;
};

// The requests of the fake client's log, in the order received.
std::vector<Pedido> LerPedidos(const fs::path& Log);

// Lets the fake client take what it was given: the request file disappears when it does.
void EsperarCliente(const fs::path& Req);

// The settling requests (CNF, NCN, CNC) the client got for a transaction, in order.
std::string Liquidacoes(const std::vector<Pedido>& Pedidos, const std::string& NSU);
