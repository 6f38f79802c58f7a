/*
 * Configures a file-exchange driver whose folders and program lie under CardTech, a root that
 * differs from the driver's own name.
 */
#include "IpeTEFDPetroCard.h"

TIpeTEFDPetroCard::TIpeTEFDPetroCard(TIpeTEFD* AOwner) : TIpeTEFDClassTXT(AOwner) {
    DefinirTipo(gpPetrocard);
    SetName("PetroCard");
    SetArqReq(R"(C:\CardTech\req\intpos.001)");
    SetArqResp(R"(C:\CardTech\resp\intpos.001)");
    SetArqSTS(R"(C:\CardTech\resp\intpos.sts)");
    SetArqTemp(R"(C:\CardTech\req\intpos.tmp)");
    SetGPExeName(R"(C:\CardTech\sac.exe)");
}
