/*
 * Sets up the Auttar client's file paths and program name, and adds a mark to certain requests
 * before the base class finishes them.
 */
#include "IpeTEFDAuttar.h"

#include "platform/StrUtils.h"

#include <cstdlib>

TIpeTEFDAuttar::TIpeTEFDAuttar(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpTefAuttar);
    SetName("TEFAuttar");
    SetArqReq(R"(C:\Auttar_TefIP\req\intpos.001)");
    SetArqResp(R"(C:\Auttar_TefIP\resp\intpos.001)");
    SetArqSTS(R"(C:\Auttar_TefIP\resp\intpos.sts)");
    SetArqTemp(R"(C:\Auttar_TefIP\req\intpos.tmp)");
    SetGPExeName(AuttarGPExeName());
}

std::string AuttarGPExeName() {
    auto variavel = [](const char* Nome) {
        const char* valor = std::getenv(Nome);
        return valor != nullptr ? Trim(valor) : std::string();
    };
    // A variable that is unset or holds only blanks counts as empty and leads to the next choice.
    std::string pasta = variavel("ProgramFiles(x86)");
    if (pasta.empty()) {
        pasta = variavel("ProgramFiles");
    }
    if (pasta.empty()) {
        return R"(C:\Program Files (x86)\Auttar\IntegradorTEF-IP.exe)";
    }
    return pasta + "\\" + "Auttar" + "\\" + "IntegradorTEF-IP.exe";
}

void TIpeTEFDAuttar::FinalizarRequisicao() {
    VerificarIniciouRequisicao();
    // Must come before the base call, so that the request is finished with the line "099-000 = 1"
    // in it.
    if (ItemNaLista(Req().Header(), "CRT|CNF", '|') && !Owner().RespostasPendentes().Vazia()) {
        Req().GravaInformacao(99, 0, "1");
    }
    TIpeTEFDClassTXT::FinalizarRequisicao();
}
