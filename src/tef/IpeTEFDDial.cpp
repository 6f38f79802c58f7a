/*
 * Configures a file-exchange driver entirely in its constructor; the temporary file shares the
 * request's folder and base name.
 */
#include "IpeTEFDDial.h"

TIpeTEFDDial::TIpeTEFDDial(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpTefDial);
    SetName("TEF_DIAL");
    SetArqReq(R"(C:\TEF_DIAL\req\intpos.001)");
    SetArqResp(R"(C:\TEF_DIAL\resp\intpos.001)");
    SetArqSTS(R"(C:\TEF_DIAL\resp\intpos.sts)");
    SetArqTemp(R"(C:\TEF_DIAL\req\intpos.tmp)");
    SetGPExeName(R"(C:\TEF_DIAL\tef_dial.exe)");
}
