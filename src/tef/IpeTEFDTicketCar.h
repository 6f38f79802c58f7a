#pragma once

#include "IpeTEFDBanese.h"
#include "IpeTEFDClass.h"

#include <functional>
#include <string>
#include <vector>

// Response of the TicketCar client: read like the Banese one, without instalments.
class TIpeTEFDRespTicketCar : public TIpeTEFDRespBanese {
protected:
    bool CampoIgnorado(std::int16_t Identificacao, std::int16_t Sequencia) const override {
        return Identificacao == 505 || Identificacao == 506 ||
               (Identificacao == 899 && Sequencia == 130);
    }
};

using TIpeTEFDTicketCarObtemDadosVenda = std::function<void(
    int& NumGNF, int& NumCOO, int& NumCNF, int& CodProduto, int& IndProdServ, int& IndISS,
    int& PosTotalizador, std::string& CodTCS, std::string& DescricaoProduto, double& QuantProduto,
    double& VlrDesconto, double& VlrUnitario)>;
using TIpeTEFDTicketCarObtemListaProdutos =
    std::function<void(std::vector<std::string>& ListaProdutos)>;

// The TicketCar fleet-card client: a request describing the product sold, answered by a
// return file and a response file; the client program is started for every operation.
class TIpeTEFDTicketCar : public TIpeTEFDClass {
public:
    std::string MotivoSemDesfazer() const override {
        return "O cliente TicketCar não desfaz transações pelo PDV";
    }
    std::string MotivoSemCancelar() const override {
        return "O cliente TicketCar não cancela transações pelo PDV";
    }
    explicit TIpeTEFDTicketCar(TIpeTEFD* AOwner);

    int NumLoja = 0;
    int NumCaixa = 0;
    bool AtualizaPrecos = false;
    TIpeTEFDTicketCarObtemDadosVenda OnObtemDadosVenda;
    TIpeTEFDTicketCarObtemListaProdutos OnObtemListaProdutos;

    bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) override;
    void AtivarGP() override;
    void VerificaAtivo() override {}
    // Confirms the transactions of the backup files left behind, each document once. The
    // recovery at start uses the common confirmation of every provider instead.
    void ConfirmarEReimprimirTransacoesPendentesTicketCar();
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
    void CNF() override {}
    void CNF(const std::string&, const std::string&, const std::string&,
             const std::string& = "") override {}
    bool CNC() override { return true; }
    bool CNC(const std::string&, const std::string&, TDateTime, double) override { return true; }

    // The receipt lines of the response file read last.
    std::vector<std::string> LinhasComprovante();

private:
    void OperacaoTicketCar(const std::string& Operacao, const std::string& DocumentoVinculado,
                           double Valor);
    std::string Requisicao(const std::string& Operacao, double Valor);
    bool AguardarResposta();
    void MontarResposta(const std::string& DocumentoVinculado, double Valor,
                        const std::string& Hora);
    void ImprimirLinhas(const std::vector<std::string>& Linhas);

    TIpeTEFDArquivo fConteudoResp;
    TIpeTEFDArquivo fConteudoRet;
    std::string fDocumentosProcessados;
};
