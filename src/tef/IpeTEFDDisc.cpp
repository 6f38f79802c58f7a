/*
 * Sets type, name and paths for a file exchange under one root folder; the exchange itself is
 * inherited.
 */
#include "IpeTEFDDisc.h"

TIpeTEFDDisc::TIpeTEFDDisc(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpTefDisc);
    SetName("TEF_Disc");
    SetArqReq(R"(C:\TEF_Disc\req\intpos.001)");
    SetArqResp(R"(C:\TEF_Disc\resp\intpos.001)");
    SetArqSTS(R"(C:\TEF_Disc\resp\intpos.sts)");
    SetArqTemp(R"(C:\TEF_Disc\req\intpos.tmp)");
    SetGPExeName(R"(C:\TEF_Disc\tef_Disc.exe)");
}
