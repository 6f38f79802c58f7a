/*
 * Supplies the constructor values of a file-exchange driver: type, name, four exchange paths and
 * the program's path.
 */
#include "IpeTEFDGpu.h"

TIpeTEFDGpu::TIpeTEFDGpu(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpTefGpu);
    SetName("TEF_GPU");
    SetArqReq(R"(C:\TEF_GPU\req\intpos.001)");
    SetArqResp(R"(C:\TEF_GPU\resp\intpos.001)");
    SetArqSTS(R"(C:\TEF_GPU\resp\intpos.sts)");
    SetArqTemp(R"(C:\TEF_GPU\req\intpos.tmp)");
    SetGPExeName(R"(C:\TEF_GPU\GPU.exe)");
}
