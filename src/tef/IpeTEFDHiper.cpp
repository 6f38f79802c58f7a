/*
 * Configures a file-exchange driver with mixed-case file names, which Windows treats the same as
 * lower-case ones by default.
 */
#include "IpeTEFDHiper.h"

TIpeTEFDHiper::TIpeTEFDHiper(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpHiperTef);
    SetName("HiperTEF");
    SetArqReq(R"(C:\HiperTEF\req\IntPos.001)");
    SetArqResp(R"(C:\HiperTEF\resp\IntPos.001)");
    SetArqSTS(R"(C:\HiperTEF\resp\IntPos.sts)");
    SetArqTemp(R"(c:\HiperTEF\req\IntPos.tmp)");
    SetGPExeName(R"(C:\HiperTEF\HiperTEF.exe)");
}
