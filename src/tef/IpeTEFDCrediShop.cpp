/*
 * Gives the file exchange its fixed paths: request and temporary file under req, response and
 * status file under resp.
 */
#include "IpeTEFDCrediShop.h"

TIpeTEFDCrediShop::TIpeTEFDCrediShop(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpCrediShop);
    SetName("CrediShop");
    SetArqReq(R"(C:\tef_cshp\req\intpos.001)");
    SetArqResp(R"(C:\tef_cshp\resp\intpos.001)");
    SetArqSTS(R"(C:\tef_cshp\resp\intpos.sts)");
    SetArqTemp(R"(C:\tef_cshp\req\intpos.tmp)");
    SetGPExeName(R"(C:\tef_cshp\vpos_tef.exe)");
}
