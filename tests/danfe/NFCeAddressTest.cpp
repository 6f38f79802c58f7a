// A layout 4.00 NFC-e without its addresses gets the state's current QR-code and consultation
// pages from the built-in services table, for every state and both environments.

#include "nfe/IpeNFe.h"
#include "nfe/nfAuxiliar.h"
#include "platform/DateTime.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace {

nlohmann::json Enderecos() {
    std::ifstream in(std::string(NFCE_ADDRESSES_JSON));
    return nlohmann::json::parse(in);
}

// The version 2.00 address where the file has one, else the state's default, without a
// trailing "?" (the parameters are appended to it).
std::string Atual(const nlohmann::json& enderecos, const std::string& uf, const char* ambiente,
                  const char* campo) {
    const nlohmann::json& valores = enderecos["states"][uf][ambiente][campo];
    std::string valor = valores.contains("2.00") ? valores["2.00"].get<std::string>()
                                                 : valores["default"].get<std::string>();
    if (!valor.empty() && valor.back() == '?')
        valor.pop_back();
    return valor;
}

TEST(NFCeAddresses, EveryStateAndEnvironmentReachesItsVersion2Pages) {
    const nlohmann::json enderecos = Enderecos();
    TIpeNFe nfe;
    nfe.Configuracoes().Arquivos().SetIniServicos("/nonexistent/IpeNFeServicos.ini");
    int estados = 0;
    for (int cUF = 10; cUF < 60; ++cUF) {
        if (!ValidarCodigoUF(cUF))
            continue;
        ++estados;
        const std::string uf = CodigoUFParaSigla(cUF);
        for (const auto& [ambiente, letra] :
             {std::pair{taProducao, "P"}, std::pair{taHomologacao, "H"}}) {
            SCOPED_TRACE(uf + "/" + letra);
            EXPECT_EQ(nfe.GetURLConsultaNFCe(cUF, ambiente, 4.0),
                      Atual(enderecos, uf, letra, "consulta"));
            const std::string chave(44, '1');
            const std::string qr =
                nfe.GetURLQRCode(cUF, ambiente, chave, "", EncodeDate(2024, 5, 20), Currency(10),
                                 Currency(0), "", 4.0);
            EXPECT_EQ(qr.substr(0, qr.find("?p=")), Atual(enderecos, uf, letra, "qrcode")) << qr;
            EXPECT_NE(qr.find("?p=" + chave + "|2|"), std::string::npos) << qr;
        }
    }
    EXPECT_EQ(estados, 27);
}

} // namespace
