#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDAuttar : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDAuttar(TIpeTEFD* AOwner);

    // Marks requests with earlier card transactions of the same sale still pending.
    void FinalizarRequisicao() override;
};

// The client program: under "ProgramFiles(x86)", else "ProgramFiles", else the usual folder.
std::string AuttarGPExeName();
