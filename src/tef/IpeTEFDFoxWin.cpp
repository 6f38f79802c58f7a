/*
 * Configures a file-exchange driver whose answers arrive in rsp, not resp, and whose program sits
 * in bin.
 */
#include "IpeTEFDFoxWin.h"

TIpeTEFDFoxWin::TIpeTEFDFoxWin(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpFoxWin);
    SetName("FwTEF");
    SetArqReq(R"(C:\FwTEF\req\intpos.001)");
    SetArqResp(R"(C:\FwTEF\rsp\intpos.001)");
    SetArqSTS(R"(C:\FwTEF\rsp\intpos.sts)");
    SetArqTemp(R"(C:\FwTEF\req\intpos.tmp)");
    SetGPExeName(R"(C:\FwTEF\bin\FwTEF.exe)");
}
