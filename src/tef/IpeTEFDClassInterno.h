#pragma once

// Helpers shared by the sources of the provider base class; not part of its interface.

#include "IpeTEFD.h"

#include <string>

namespace IpeTEFDInterno {

// Every line of an exchange file is "ddd-sss = value"; blank lines are allowed.
bool LinhasBemFormadasTEF(const TIpeTEFDArquivo& Arquivo);
bool TemTrailerTEF(const TIpeTEFDArquivo& Arquivo);
// Removes a file and tells whether this call removed it.
bool RetirarArquivoTEF(const std::string& Arquivo);
// Tells the operator that an approved transaction was undone.
void AvisarTransacaoDesfeitaTEF(TIpeTEFD& Dono, TIpeTEFDTipo Tipo, const std::string& Rede,
                                const std::string& NSU, double Valor);

} // namespace IpeTEFDInterno
