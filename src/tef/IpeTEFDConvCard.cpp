/*
 * Configures a file-exchange driver whose request, response and status files live under
 * ger_convenio, while its program sits in ger_convcard.
 */
#include "IpeTEFDConvCard.h"

TIpeTEFDConvCard::TIpeTEFDConvCard(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpConvCard);
    SetName("ConvCard");
    SetArqReq(R"(C:\ger_convenio\tx\crtsol.001)");
    SetArqResp(R"(C:\ger_convenio\rx\crtsol.001)");
    SetArqSTS(R"(C:\ger_convenio\rx\crtsol.ok)");
    SetArqTemp(R"(C:\ger_convenio\tx\crtsol.tmp)");
    SetGPExeName(R"(C:\ger_convcard\convcard.exe)");
}
