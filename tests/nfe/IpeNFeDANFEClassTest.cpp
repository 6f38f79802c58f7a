/*
 * Checks what the DANFE base class offers to concrete printers: number formats, the choice between
 * codes or names, the text for referenced documents, and the PDF folder. The formatting tests work
 * on a printer with no component attached; only the separated PDF folder needs one, because it
 * reads the component's settings and loaded document. Print operations exist in the base only to
 * raise an error that names the class.
 */
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "nfe/nfNFe.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(DANFEClass, Defaults) {
    TIpeNFeDANFEClass d;
    EXPECT_EQ(d.IpeNFe(), nullptr);
    EXPECT_EQ(d.TipoDANFE, tiSemGeracao);
    EXPECT_EQ(d.NumCopias, 1);
    EXPECT_EQ(d.LarguraBobina, 302);
    EXPECT_DOUBLE_EQ(d.MargemDireita, 0.51);
    EXPECT_TRUE(d.MostrarPreview);
    EXPECT_TRUE(d.ViaConsumidor);
    EXPECT_EQ(d.PosCanhoto, prCabecalho);
    EXPECT_EQ(d.CasasDecimais().Name(), "CasasDecimais");
    EXPECT_EQ(d.CasasDecimais()._qCom(), 2);
    EXPECT_EQ(d.CasasDecimais().Mask_qCom, ",0.00");
}

TEST(DANFEClass, DecimalPlaceLimits) {
    TIpeNFeDANFEClass d;
    TCasasDecimais& c = d.CasasDecimais();
    // Values outside the range fall back to 2 instead of being clamped to the nearest limit: 5
    // gives 2, not 4.
    for (auto [dado, lido] : {std::pair{5, 2}, {-1, 2}, {0, 0}, {4, 4}}) {
        c.Set_qCom(dado);
        EXPECT_EQ(c._qCom(), lido) << dado;
    }
    // The unit value allows up to 10 places. Since 11 comes right after an accepted 10 and yields
    // 2, a rejected value resets the setting and does not keep the previous one.
    for (auto [dado, lido] : {std::pair{10, 10}, {11, 2}, {0, 0}}) {
        c.Set_vUnCom(dado);
        EXPECT_EQ(c._vUnCom(), lido) << dado;
    }
}

TEST(DANFEClass, NumberFormatting) {
    TIpeNFeDANFEClass d;
    // Passing false drops the decimals only of a whole number: 3 prints as "3", but 1234.5 still
    // prints as "1.234,50".
    EXPECT_EQ(d.FormatQuantidade(3, false), "3");
    EXPECT_EQ(d.FormatQuantidade(3), "3,00");
    EXPECT_EQ(d.FormatQuantidade(1234.5), "1.234,50");
    EXPECT_EQ(d.FormatQuantidade(1234.5, false), "1.234,50");
    // With zero places the thousands separator goes too, so 1234.4 prints as "1234" and not
    // "1.234".
    d.CasasDecimais().Set_qCom(0);
    EXPECT_EQ(d.FormatQuantidade(1234.4), "1234");
    d.CasasDecimais().Set_vUnCom(3);
    EXPECT_EQ(d.FormatValorUnitario(1.5), "1,500");
    // In this mode the mask decides and the three places set above are ignored. The point in the
    // mask stands for the decimal separator, which prints as a comma.
    d.CasasDecimais().Formato = tdetMascara;
    d.CasasDecimais().Mask_vUnCom = "0.0000";
    EXPECT_EQ(d.FormatValorUnitario(2), "2,0000");
    d.CasasDecimais().Formato = tdetInteger;
    d.CasasDecimais().Set_qCom(2);
    // A second quantity of zero is left out together with its line break; otherwise both values
    // print on separate lines.
    EXPECT_EQ(d.ManterQuantidades(2, 0), "2,00");
    EXPECT_EQ(d.ManterQuantidades(2, 3), "2,00\n3,00");
    EXPECT_EQ(d.ManterUnidades(" UN ", " "), "UN");
    EXPECT_EQ(d.ManterUnidades("UN", "KG "), "UN\nKG");
    // Three decimals come from the Set_vUnCom(3) above, which counts again now that the format is
    // back to tdetInteger.
    EXPECT_EQ(d.ManterValoresUnitarios(1.5, 2), "1,500\n2,000");
}

TEST(DANFEClass, CodesAndNames) {
    TIpeNFeDANFEClass d;
    EXPECT_EQ(d.ManterCodigo("7891234567895", " P1 "), "P1");
    d.UsaCodigoEanImpressao = true;
    EXPECT_EQ(d.ManterCodigo(" 7891234567895 ", "P1"), "7891234567895");
    // Even with the EAN option on, a text that is not a number, or an empty one, falls back to the
    // product code.
    EXPECT_EQ(d.ManterCodigo("sem gtin", "P1"), "P1");
    EXPECT_EQ(d.ManterCodigo("", "P1"), "P1");
    EXPECT_EQ(d.ManterNomeImpresso("Razão", "Fantasia"), "Razão");
    d.ImprimeNomeFantasia = true;
    EXPECT_EQ(d.ManterNomeImpresso("Razão", "Fantasia"), "Fantasia");
    EXPECT_EQ(d.ManterNomeImpresso("Razão", ""), "Razão");
}

TEST(DANFEClass, ReferencedDocuments) {
    TIpeNFeDANFEClass d;
    TNFe nfe;
    EXPECT_EQ(d.ManterDocreferenciados(nfe, true, "|"), "");
    const std::string chave1 = "35180511222333000181550010000001231123456787";
    const std::string chave2 = "35180511222333000181550010000001241123456787";
    nfe.Ide.NFref.Add().refNFe = chave1;
    nfe.Ide.NFref.Add().refNFe = chave2;
    EXPECT_EQ(d.ManterDocreferenciados(nfe, false, "|"), "");
    // References of one kind share a single label, each in its own parentheses. The last argument
    // is appended once at the end, and not at all when the result is empty, as the first check
    // shows.
    EXPECT_EQ(d.ManterDocreferenciados(nfe, true, "|"),
              "NFe Ref.:(3518 0511 2223 3300 0181 5500 1000 0001 2311 2345 6787), "
              "(3518 0511 2223 3300 0181 5500 1000 0001 2411 2345 6787)|");

    TNFe outro;
    TNFrefCollectionItem& nf = outro.Ide.NFref.Add();
    nf.RefNF.CNPJ = "11222333000181";
    nf.RefNF.serie = 1;
    nf.RefNF.nNF = 10;
    nf.RefNF.modelo = 1;
    outro.Ide.NFref.Add().refCTe = "1234";
    // Each kind of reference gets its own label, and the kinds are joined by a comma.
    EXPECT_EQ(d.ManterDocreferenciados(outro, true, ""),
              "NF Ref.:(série: 1 número: 10 emit: 11.222.333/0001-81 modelo: 1), CTe Ref.:(1234)");
}

TEST(DANFEClass, PrintOperationsOfTheBaseAreNotImplemented) {
    class TImpressoraX : public TIpeNFeDANFEClass {
    public:
        std::string ClassName() const override { return "TImpressoraX"; }
    } d;
    try {
        d.ImprimirDANFEResumidoPDF();
        // FAIL returns from the test at once, so the checks further down would not run.
        FAIL() << "no error";
    } catch (const EIpeNFeException& e) {
        EXPECT_EQ(e.Message(), "ImprimirDANFEResumidoPDF não implementado em: TImpressoraX");
    }
    EXPECT_THROW(d.ImprimirINUTILIZACAO(), EIpeNFeException);

    // A concrete printer that does not name itself still gets its own class name.
    class TImpressoraSemNome : public TIpeNFeDANFEClass {
    } semNome;
    try {
        semNome.ImprimirDANFECancelado();
        FAIL() << "no error";
    } catch (const EIpeNFeException& e) {
        EXPECT_EQ(e.Message(), "ImprimirCancelado não implementado em: TImpressoraSemNome");
    }
}

TEST(DANFEClass, PdfFolder) {
    const fs::path host = fs::temp_directory_path() / ("nfe-danfe-" + std::to_string(::getpid()));
    SetExecutableFolder(host);
    {
        TIpeNFeDANFEClass d;
        EXPECT_EQ(d.PathPDF(), host.string() + "/pdf/");
        // The path is trimmed and given a closing slash, so callers can append a file name
        // directly.
        d.SetPathPDF("  /tmp/saida  ");
        EXPECT_EQ(d.PathPDF(), "/tmp/saida/");

        TIpeNFe nfe;
        d.SetIpeNFe(&nfe);
        // An empty path brings back the default pdf folder, on which the separated path below is
        // built.
        d.SetPathPDF("");
        d.UsarSeparadorPathPDF = true;
        nfe.Configuracoes().Arquivos().SetSepararPorCNPJ(true);
        nfe.Configuracoes().Arquivos().SetAdicionarLiteral(true);
        NotaFiscal& nota = nfe.NotasFiscais().Add();
        // The folders come from the loaded document: its CNPJ names one and model 65 selects NFCe.
        // It must therefore be filled before PathPDF is called, which also creates the folders.
        nota.NFe().Ide.modelo = 65;
        nota.NFe().Emit.CNPJCPF = "11222333000181";
        EXPECT_EQ(d.PathPDF(), host.string() + "/pdf/11222333000181/NFCe/");
        EXPECT_TRUE(fs::is_directory(host / "pdf" / "11222333000181" / "NFCe"));
    }
    SetExecutableFolder({});
    std::error_code ec;
    fs::remove_all(host, ec);
}

} // namespace
