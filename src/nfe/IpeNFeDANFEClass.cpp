/*
 * Links a DANFE printer to its NF-e component, works out the PDF folder and turns item and
 * reference data into printable text. The link is kept on both sides: SetIpeNFe changes it, the
 * destructor undoes it and Notification drops it when the component goes away first. PathPDF reads
 * the component's configuration and its first document through that link, so without a link it
 * returns the plain folder. The print operations here raise an exception until a derived class
 * overrides them, while the formatting methods depend only on their arguments and the printer's
 * settings.
 */
#include "nfe/IpeNFeDANFEClass.h"

#include "nfe/IpeDFeUtil.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "nfe/nfAuxiliar.h"
#include "nfe/nfNFe.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <cmath>

namespace {

// ",0.00" for two decimals, "0" for none.
std::string MascaraDeCasas(int casas) {
    return casas >= 1 ? ",0." + std::string(static_cast<size_t>(casas), '0') : "0";
}

} // namespace

TCasasDecimais::TCasasDecimais(TComponent* AOwner) : TComponent(AOwner) {}

TIpeNFeDANFEClass::TIpeNFeDANFEClass(TComponent* AOwner)
    : TComponent(AOwner), FCasasDecimais(this) {
    FCasasDecimais.SetName("CasasDecimais");
    FCasasDecimais.SetSubComponent(true);
}

TIpeNFeDANFEClass::~TIpeNFeDANFEClass() {
    // Unlinked while both sides are whole, so the component never keeps a dangling printer.
    SetIpeNFe(nullptr);
}

void TIpeNFeDANFEClass::SetIpeNFe(TComponent* value) {
    // Besides saving work, this ends a call that comes back from SetDANFE with the component
    // already linked.
    if (value == FIpeNFe) {
        return;
    }
    TIpeNFe* novo = nullptr;
    if (value != nullptr) {
        // The type is checked before anything is changed, so a wrong component raises the
        // exception and leaves the earlier link whole.
        novo = dynamic_cast<TIpeNFe*>(value);
        if (novo == nullptr) {
            throw EIpeNFeException("IpeDANFE.NFE deve ser do tipo TIpeNFe");
        }
    }
    TIpeNFe* anterior = FIpeNFe;
    if (anterior) {
        anterior->RemoveFreeNotification(this);
    }
    // The field takes its new value before either component's SetDANFE is called, so code running
    // inside those calls already sees the new link.
    FIpeNFe = novo;
    // The earlier component is cleared only if it still points here; otherwise the printer it has
    // since been given would be unlinked.
    if (anterior && anterior->DANFE() == this) {
        anterior->SetDANFE(nullptr);
    }
    if (novo) {
        // Asks for notice of the component's removal, which is what lets Notification clear the
        // pointer in time.
        novo->FreeNotification(this);
        novo->SetDANFE(this);
    }
}

void TIpeNFeDANFEClass::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Only the pointer is cleared. Going through SetIpeNFe would call methods of a component that
    // is being removed.
    if (Operation == TOperation::opRemove && FIpeNFe != nullptr && AComponent == FIpeNFe) {
        FIpeNFe = nullptr;
    }
}

void TIpeNFeDANFEClass::SetPathPDF(const std::string& value) {
    // Blanks alone count as empty, and an empty value stays empty because PathPDF takes it to mean
    // the default folder.
    FPathPDF = Trim(value);
    if (!FPathPDF.empty()) {
        FPathPDF = IncludeTrailingPathDelimiter(FPathPDF);
    }
}

std::string TIpeNFeDANFEClass::PathPDF() const {
    // At design time the setting is returned as stored, so the default folder of the running
    // program never shows up as if it had been set.
    if (Designing()) {
        return FPathPDF;
    }
    std::string pasta = Trim(FPathPDF);
    if (pasta.empty()) {
        pasta = IncludeTrailingPathDelimiter(ExecutableFolder().string()) + "pdf";
    }
    // The first document alone decides the separation, even when the list holds several. With an
    // empty list or no linked component the folder is used without separation.
    if (UsarSeparadorPathPDF && FIpeNFe && FIpeNFe->NotasFiscais().Count() > 0) {
        const TNFe& nfe = FIpeNFe->NotasFiscais().Items(0).NFe();
        TArquivosConfNFe& arquivos = FIpeNFe->Configuracoes().Arquivos();
        const TDateTime data = arquivos.EmissaoPathNFe() ? nfe.Ide.dEmi : Now();
        // The literal stays empty when the setting is off or the model is none of those tested.
        // Model 65 gives "NFCe", and a model still at 0 falls back to the component's own model
        // name.
        std::string literal;
        if (arquivos.AdicionarLiteral()) {
            if (nfe.Ide.modelo == 55) {
                literal = "NFe";
            } else if (nfe.Ide.modelo == 65) {
                literal = "NFCe";
            } else if (nfe.Ide.modelo == 0) {
                literal = FIpeNFe->GetNomeModeloDFe();
            }
        }
        pasta = arquivos.GetPath(pasta, literal, nfe.Emit.CNPJCPF, data, literal);
    }
    return IncludeTrailingPathDelimiter(pasta);
}

void TIpeNFeDANFEClass::NaoImplementado(const std::string& Operacao) const {
    throw EIpeNFeException(Operacao + " não implementado em: " + ClassName());
}

void TIpeNFeDANFEClass::ImprimirDANFE(const TNFe*) {
    NaoImplementado("Imprimir");
}
void TIpeNFeDANFEClass::ImprimirDANFECancelado(const TNFe*) {
    NaoImplementado("ImprimirCancelado");
}
void TIpeNFeDANFEClass::ImprimirDANFEResumido(const TNFe*) {
    NaoImplementado("ImprimirResumido");
}
void TIpeNFeDANFEClass::ImprimirDANFEPDF(const TNFe*) {
    NaoImplementado("ImprimirDANFEPDF");
}
void TIpeNFeDANFEClass::ImprimirDANFEResumidoPDF(const TNFe*) {
    NaoImplementado("ImprimirDANFEResumidoPDF");
}
void TIpeNFeDANFEClass::ImprimirEVENTO(const TNFe*) {
    NaoImplementado("ImprimirEVENTO");
}
void TIpeNFeDANFEClass::ImprimirEVENTOPDF(const TNFe*) {
    NaoImplementado("ImprimirEVENTOPDF");
}
void TIpeNFeDANFEClass::ImprimirINUTILIZACAO(const TNFe*) {
    NaoImplementado("ImprimirINUTILIZACAO");
}
void TIpeNFeDANFEClass::ImprimirINUTILIZACAOPDF(const TNFe*) {
    NaoImplementado("ImprimirINUTILIZACAOPDF");
}

std::string TIpeNFeDANFEClass::FormatQuantidade(double dValor, bool dForcarDecimais) const {
    double inteira = 0;
    const double fracao = std::modf(dValor, &inteira);
    // Without forced decimals a whole quantity skips the mask, so 3 is written as "3", while 3.5
    // still gets the mask and, with two decimals, becomes "3,50".
    if (!(fracao > 0) && !dForcarDecimais) {
        return FloatToStr(dValor);
    }
    // With tdetMascara the mask text is used as it stands and the number of decimals is ignored;
    // any other format builds the mask from that number. With 2 decimals the mask is ",0.00" and
    // 1234.5 is written as "1.234,50".
    const std::string mascara = FCasasDecimais.Formato == tdetMascara
                                    ? FCasasDecimais.Mask_qCom
                                    : MascaraDeCasas(FCasasDecimais._qCom());
    return FormatFloat(mascara, dValor, TFormatSettings::Brazilian());
}

std::string TIpeNFeDANFEClass::FormatValorUnitario(double dValor) const {
    const std::string mascara = FCasasDecimais.Formato == tdetMascara
                                    ? FCasasDecimais.Mask_vUnCom
                                    : MascaraDeCasas(FCasasDecimais._vUnCom());
    return FormatFloat(mascara, dValor, TFormatSettings::Brazilian());
}

std::string TIpeNFeDANFEClass::ManterCodigo(const std::string& scEAN,
                                            const std::string& scProd) const {
    // "SEM GTIN" is the text for an item without a barcode, so in any letter case it leads to the
    // product code instead.
    if (UsaCodigoEanImpressao && !scEAN.empty() && UpperCase(Trim(scEAN)) != "SEM GTIN") {
        return Trim(scEAN);
    }
    return Trim(scProd);
}

std::string TIpeNFeDANFEClass::ManterNomeImpresso(const std::string& sXNome,
                                                  const std::string& sXFant) const {
    return ImprimeNomeFantasia && !sXFant.empty() ? sXFant : sXNome;
}

std::string TIpeNFeDANFEClass::ManterQuantidades(double dQCom, double dQTrib) const {
    std::string texto = FormatQuantidade(dQCom);
    // A taxable quantity of zero adds no second line. ManterUnidades does the same for a blank
    // unit and ManterValoresUnitarios for a zero price, so the columns of an item line up when
    // their taxable values are given together.
    if (dQTrib > 0) {
        texto += "\n" + FormatQuantidade(dQTrib);
    }
    return texto;
}

std::string TIpeNFeDANFEClass::ManterUnidades(const std::string& sUCom,
                                              const std::string& sUTrib) const {
    std::string texto = Trim(sUCom);
    if (!Trim(sUTrib).empty()) {
        texto += "\n" + Trim(sUTrib);
    }
    return texto;
}

std::string TIpeNFeDANFEClass::ManterValoresUnitarios(double dVCom, double dVTrib) const {
    std::string texto = FormatValorUnitario(dVCom);
    if (dVTrib > 0) {
        texto += "\n" + FormatValorUnitario(dVTrib);
    }
    return texto;
}

std::string TIpeNFeDANFEClass::ManterDocreferenciados(const TNFe& aNFE,
                                                      bool bImprimirDadosDocReferenciados,
                                                      const std::string& sQuebraLinha) const {
    if (!bImprimirDadosDocReferenciados || aNFE.Ide.NFref.Count() == 0) {
        return {};
    }
    std::string texto;
    // Adds one reference to the text, writing its label only the first time. Two NF-e references
    // in a row come out as "NFe Ref.:(first), (second)".
    auto acrescentar = [&texto](bool presente, const std::string& rotulo,
                                const std::string& valor) {
        if (!presente) {
            return;
        }
        if (texto.empty()) {
            texto = rotulo;
        } else if (texto.find(rotulo) == std::string::npos) {
            texto += ", " + rotulo;
        } else {
            texto += ", ";
        }
        texto += "(" + valor + ")";
    };

    for (int i = 0; i < aNFE.Ide.NFref.Count(); ++i) {
        const TNFrefCollectionItem& ref = aNFE.Ide.NFref.Items(i);
        // An access key holds the model at characters 21 and 22, counted from 1. An empty key
        // gives an empty model and the NFe label, which is not used because the reference is then
        // absent.
        const std::string modelo = Copy(ref.refNFe, 21, 2);
        const std::string rotuloNFe = modelo == "59"   ? "CFe-SAT Ref.:"
                                      : modelo == "65" ? "NFCe Ref.:"
                                                       : "NFe Ref.:";
        acrescentar(!ref.refNFe.empty(), rotuloNFe, AgruparChaveAcesso(ref.refNFe));
        acrescentar(!ref.refCTe.empty(), "CTe Ref.:", AgruparChaveAcesso(ref.refCTe));
        // The value is built before the call even when the reference is absent, so the conversion
        // functions here and below also receive empty or zero fields.
        acrescentar(ref.RefECF.modelo != ECFModRefVazio, "ECF Ref.:",
                    "modelo: " + ECFModRefParaCodigo(ref.RefECF.modelo) +
                        " ECF: " + ref.RefECF.nECF + " COO: " + ref.RefECF.nCOO);
        acrescentar(!ref.RefNF.CNPJ.empty(), "NF Ref.:",
                    "série: " + IntToStr(ref.RefNF.serie) + " número: " + IntToStr(ref.RefNF.nNF) +
                        " emit: " + MascararDocumento(ref.RefNF.CNPJ) +
                        " modelo: " + IntToStr(ref.RefNF.modelo));
        acrescentar(ref.RefNFP.nNF > 0, "NFP Ref.:",
                    "série: " + IntToStr(ref.RefNFP.serie) +
                        " número: " + IntToStr(ref.RefNFP.nNF) + " modelo: " + ref.RefNFP.modelo +
                        " emit: " + MascararDocumento(ref.RefNFP.CNPJCPF) +
                        " IE: " + ref.RefNFP.IE + " UF: " + CodigoUFParaSigla(ref.RefNFP.cUF));
    }
    return texto + sQuebraLinha;
}
