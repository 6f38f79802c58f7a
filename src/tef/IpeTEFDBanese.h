#pragma once

#include "IpeTEFDClass.h"

#include <functional>
#include <string>
#include <vector>

// Response of the Banese client, rebuilt in the exchange-file form: only approvals become
// responses.
class TIpeTEFDRespBanese : public TIpeTEFDResp {
public:
    bool TransacaoAprovada() const override { return true; }
    void ConteudoToProperty() override;
    // Writes the field with sequence 0 in its escaped form.
    void GravaInformacao(std::int16_t Identificacao, const std::string& Informacao);

protected:
    // Lines a derived response leaves out of the reading.
    virtual bool CampoIgnorado(std::int16_t /*Identificacao*/, std::int16_t /*Sequencia*/) const {
        return false;
    }

private:
    void LerCampo(std::int16_t Identificacao, std::int16_t Sequencia, TIpeInformacao& Valor);
};

using TIpeTEFDBaneseObtemInformacao = std::function<void(int& ItemSelecionado)>;

// The Banese card client: one fixed-format request line, answered by a status file and a
// response file whose first line carries the result code and the receipt in fixed columns.
class TIpeTEFDBanese : public TIpeTEFDClass {
public:
    std::string MotivoSemDesfazer() const override {
        return "O cliente Banese confirma a transação ao aprová-la e não a desfaz pelo PDV";
    }
    std::string MotivoSemCancelar() const override {
        return "O cliente Banese não cancela transações pelo PDV";
    }
    explicit TIpeTEFDBanese(TIpeTEFD* AOwner);

    const std::string& ArqRespBkp() const { return fArqRespBkp; }
    void SetArqRespBkp(const std::string& Valor);
    const std::string& ArqRespMovBkp() const { return fArqRespMovBkp; }
    void SetArqRespMovBkp(const std::string& Valor) { fArqRespMovBkp = Valor; }
    TIpeTEFDBaneseObtemInformacao OnObtemInformacao;

    bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) override;
    void CopiarResposta(std::string& ArqBackup) override;
    void AtivarGP() override;
    void VerificaAtivo() override {}
    // Confirms the transactions of the backup files left behind, each document once. The
    // recovery at start uses the common confirmation of every provider instead.
    void ConfirmarEReimprimirTransacoesPendentesBanese();
    bool ADM() override;
    bool CRT(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", int Moeda = 0) override;
    bool CHQ(double, const std::string&, const std::string& = "", const std::string& = "",
             char = ' ', const std::string& = "", TDateTime = 0, const std::string& = "",
             const std::string& = "", const std::string& = "", const std::string& = "",
             const std::string& = "", const std::string& = "", const std::string& = "") override {
        return false;
    }
    void NCN() override {}
    void NCN(const std::string&, const std::string&, const std::string&, double = 0,
             const std::string& = "") override {}
    void CNF() override;
    void CNF(const std::string&, const std::string&, const std::string&,
             const std::string& = "") override {
        CNF();
    }
    bool CNC() override { return true; }
    bool CNC(const std::string&, const std::string&, TDateTime, double) override { return true; }

    // The request line of a function: 0 card payment, 2 function "L", 3 movement copy "M".
    static std::string LinhaRequisicao(int Funcao, double Valor);

private:
    bool OperacaoBanese(const std::string& Operacao, const std::string& DocumentoVinculado,
                        double Valor);
    bool Trocar(int Funcao, double Valor);
    void Aguardar(const std::string& Arquivo, bool& Interromper);
    void MontarResposta(const std::string& Operacao, const std::string& DocumentoVinculado,
                        double Valor, const std::string& Hora);
    void ImprimirLinhas(const std::vector<std::string>& Linhas);

    std::string fArqRespBkp;
    std::string fDocumentosProcessados;
    std::string fArqRespMovBkp;
};

// The receipt lines of an answer: its first line from character 25 on, in pieces of 40.
std::vector<std::string> LinhasComprovanteBanese(const std::vector<std::string>& Resposta);
