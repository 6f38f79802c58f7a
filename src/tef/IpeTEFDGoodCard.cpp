/*
 * Configures a file exchange that keeps all four files in one folder, told apart by file name
 * alone.
 */
#include "IpeTEFDGoodCard.h"

TIpeTEFDGoodCard::TIpeTEFDGoodCard(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpGoodCard);
    SetName("GoodCard");
    SetArqReq(R"(C:\good\getreq.dat)");
    SetArqResp(R"(C:\good\getresp.dat)");
    SetArqSTS(R"(C:\good\getstat.dat)");
    SetArqTemp(R"(C:\good\gettemp.dat)");
    SetGPExeName(R"(C:\good\GETGoodMed.exe)");
}
