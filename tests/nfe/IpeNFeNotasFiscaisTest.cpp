/*
 * Checks the list of fiscal documents from reading to printing, rule checking and saving. Small
 * XML texts built here go in as strings, files or streams; the list cuts them into entries,
 * converts them to UTF-8 and keeps both the parsed fields and the stored text. The tests compare
 * those two views, since later steps use both. Loading appends, so tests that run several cases
 * take a new component, clear the list, or look only at the newest entry. A recording printer
 * shows what the list hands over for printing.
 */
#include "nfe/IpeNFeNotasFiscais.h"
#include "TempDir.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeDANFEClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small NFC-e; `nome` is the issuer's name as UTF-8 text of the XML.
std::string Documento(int numero, const std::string& nome = "Loja", bool assinado = false,
                      const std::string& produto = "Produto") {
    const std::string n = std::to_string(numero);
    // The key holds the number in nine digits, so 123 becomes 000000123. The number may not have
    // more than nine, because the fill length is an unsigned subtraction that would wrap to a huge
    // value.
    const std::string n9 = std::string(9 - n.size(), '0') + n;
    // The rest of the key is fixed, so the keys of two documents differ only in those nine digits.
    // The fields cNF and tpEmis are absent here; DocumentoDeChaveCompleta adds them for the rule
    // checks.
    std::string xml = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                      "<infNFe versao=\"4.00\" Id=\"NFe3518051122233300018165001" +
                      n9 +
                      "1123456787\">"
                      "<ide><cUF>35</cUF><mod>65</mod><serie>1</serie><nNF>" +
                      n +
                      "</nNF><dhEmi>2018-05-10T14:30:00-03:00</dhEmi><tpAmb>2</tpAmb></ide>"
                      "<emit><CNPJ>11222333000181</CNPJ><xNome>" +
                      nome +
                      "</xNome></emit>"
                      "<det nItem=\"1\"><prod><cProd>1</cProd><xProd>" +
                      produto +
                      "</xProd><qCom>1.0000</qCom></prod></det>"
                      "<total><ICMSTot><vNF>10.00</vNF></ICMSTot></total>"
                      "</infNFe>";
    // The signature goes after infNFe but inside NFe, so it is cut out together with its document.
    if (assinado) {
        xml += "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/>"
               "<SignatureValue>abc</SignatureValue></Signature>";
    }
    return xml + "</NFe>";
}

std::string Envelope(const std::string& documento) {
    // Status 100 and the protocol number exist only in this wrapper. Tests use them to tell
    // whether an entry kept its envelope.
    return "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + documento +
           "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><nProt>135180000000001</nProt>"
           "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>"
           "</nfeProc>";
}

// The envelope of older layouts.
std::string EnvelopeAntigo(const std::string& documento) {
    return "<procNFe versao=\"2.00\">" + documento +
           "<protNFe versao=\"2.00\"><infProt><cStat>100</cStat></infProt></protNFe></procNFe>";
}

// Text loaded through the list is stored with exactly this declaration in front and no line break
// after it, whatever the source declared.
const std::string DeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Records what the list hands to the printer.
class TImpressoraGravadora : public TIpeNFeDANFEClass {
public:
    std::string ClassName() const override { return "TImpressoraGravadora"; }
    void ImprimirDANFE(const TNFe* NFE) override {
        ++chamadas;
        argumentoNulo = NFE == nullptr;
        // Cleared on each call, so the numbers describe the latest print only, while chamadas
        // counts them all.
        numeros.clear();
        // The documents are read from the attached component and not from the argument, which is
        // null when the whole list prints. The printer must have been attached with SetDANFE
        // before this runs.
        for (int i = 0; i < IpeNFe()->NotasFiscais().Count(); ++i) {
            numeros.push_back(IpeNFe()->NotasFiscais().Items(i).NFe().Ide.nNF);
        }
    }
    int chamadas = 0;
    bool argumentoNulo = false;
    std::vector<int> numeros;
};

// Google Test builds a new fixture for each test, so every test starts with an empty list and its
// own folder.
class NotasFiscaisTest : public ::testing::Test {
protected:
    TNotasFiscais& Notas() { return nfe.NotasFiscais(); }
    TIpeNFe nfe;
    TempDir pasta;
};

TEST_F(NotasFiscaisTest, AFileWithOneEnvelopeGivesOneEntry) {
    const std::string arquivo =
        pasta.Escrever("proc.xml", DeclaracaoUTF8 + "\n" + Envelope(Documento(123, "Ação")));
    EXPECT_TRUE(Notas().LoadFromFile(arquivo));
    ASSERT_EQ(Notas().Count(), 1);
    const NotaFiscal& nota = Notas().Items(0);
    EXPECT_EQ(nota.NomeArq(), arquivo);
    EXPECT_TRUE(nota.XMLOriginal().ends_with("</nfeProc>"));
    // The line break written between declaration and envelope is gone from the stored text.
    EXPECT_TRUE(nota.XMLOriginal().starts_with(DeclaracaoUTF8 + "<nfeProc"));
    EXPECT_EQ(nota.NFe().Ide.nNF, 123);
    EXPECT_EQ(nota.NFe().Emit.xNome, "Ação");
    EXPECT_EQ(nota.cStat(), 100);
    EXPECT_TRUE(nota.Confirmada());
    // NumID is the Id attribute without its NFe prefix, leaving the 44 digits of the key.
    EXPECT_EQ(nota.NumID(), "35180511222333000181650010000001231123456787");
}

TEST_F(NotasFiscaisTest, SplittingCases) {
    struct Caso {
        const char* nome;
        std::string texto;
        std::vector<int> numeros;
        std::vector<bool> comProtocolo;
    };
    // An envelope counts only when its closing tag is there: without it, both documents inside
    // come out bare and without protocol. End tags are matched by exact letter case, so </nfe>
    // closes nothing and no entry results.
    const Caso casos[] = {
        {"two bare documents", Documento(1) + Documento(2), {1, 2}, {false, false}},
        {"two bare documents with blanks",
         Documento(1) + "\r\n  \n" + Documento(2),
         {1, 2},
         {false, false}},
        {"bare document, then an envelope",
         Documento(1) + "\n" + Envelope(Documento(2)),
         {1, 2},
         {false, true}},
        {"envelope, then a bare document",
         Envelope(Documento(1)) + Documento(2),
         {1, 2},
         {true, false}},
        {"two envelopes", Envelope(Documento(1)) + Envelope(Documento(2)), {1, 2}, {true, true}},
        {"the older envelope, then a bare document",
         EnvelopeAntigo(Documento(1)) + Documento(2),
         {1, 2},
         {true, false}},
        {"bare document, then the older envelope",
         Documento(1) + EnvelopeAntigo(Documento(2)),
         {1, 2},
         {false, true}},
        {"an envelope without its closing tag",
         "<nfeProc>" + Documento(1) + Documento(2),
         {1, 2},
         {false, false}},
        {"end tag in other letter case", "<NFe><infNFe Id=\"NFe1\"></infNFe></nfe>", {}, {}},
        {"no document", "<outro/>", {}, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A new component for each case, because entries of the case before would add to the
        // count.
        TIpeNFe componente;
        TNotasFiscais& notas = componente.NotasFiscais();
        EXPECT_EQ(notas.LoadFromString(caso.texto), !caso.numeros.empty());
        // This must stop the test on a mismatch, as the loop below uses the same index for the
        // expected vectors.
        ASSERT_EQ(notas.Count(), static_cast<int>(caso.numeros.size()));
        for (int i = 0; i < notas.Count(); ++i) {
            EXPECT_EQ(notas.Items(i).NFe().Ide.nNF, caso.numeros[i]);
            EXPECT_EQ(notas.Items(i).cStat() == 100, caso.comProtocolo[i]);
            const std::string& xml = notas.Items(i).XMLOriginal();
            // The stored text ends with an envelope's closing tag exactly when the protocol was
            // read, so text and fields cannot disagree about the envelope.
            EXPECT_EQ(xml.ends_with("</nfeProc>") || xml.ends_with("</procNFe>"),
                      caso.comProtocolo[i]);
        }
    }
}

TEST_F(NotasFiscaisTest, LoadingAppendsAndCountsEarlierEntries) {
    EXPECT_TRUE(Notas().LoadFromString(Documento(1)));
    // The result tells whether the list holds entries, not whether this text gave one: it is true
    // here because of document 1, and false for the same text after Clear.
    EXPECT_TRUE(Notas().LoadFromString("<nada/>"));
    EXPECT_EQ(Notas().Count(), 1);
    const std::string arquivo = pasta.Escrever("b.xml", Documento(2));
    EXPECT_TRUE(Notas().LoadFromFile(arquivo));
    ASSERT_EQ(Notas().Count(), 2);
    EXPECT_EQ(Notas().Items(0).NomeArq(), "");
    EXPECT_EQ(Notas().Items(1).NomeArq(), arquivo);
    Notas().Clear();
    EXPECT_FALSE(Notas().LoadFromString("<nada/>"));
}

TEST_F(NotasFiscaisTest, StreamInsertAndCopy) {
    std::istringstream fluxo(Documento(1) + Documento(2));
    fluxo.seekg(5);
    EXPECT_TRUE(Notas().LoadFromStream(fluxo)); // read from the start whatever the position
    ASSERT_EQ(Notas().Count(), 2);
    EXPECT_EQ(Notas().Items(0).NomeArq(), "");
    // Inserting at 0 moves the others back: documents 1 and 2 become 99, 1, 2.
    Notas().Insert(0).NFe().Ide.nNF = 99;
    EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 99);
    EXPECT_EQ(Notas().Items(1).NFe().Ide.nNF, 1);
    // The assignment carries over the fields as well as the stored text, and leaves the source
    // entry in place for the comparison.
    Notas().SetItem(0, Notas().Items(2));
    EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 2);
    EXPECT_EQ(Notas().Items(0).XMLOriginal(), Notas().Items(2).XMLOriginal());
}

// A path that opens but cannot be read raises the file error naming it, like a missing one.
TEST_F(NotasFiscaisTest, AFolderRaisesTheFileErrorWithItsPath) {
    const std::string caminho = pasta.Path().string();
    try {
        Notas().LoadFromFile(caminho);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "Não foi possível ler o arquivo: " + caminho);
    }
    EXPECT_EQ(Notas().Count(), 0);
}

TEST_F(NotasFiscaisTest, AMissingFileRaisesAndAddsNothing) {
    EXPECT_THROW(Notas().LoadFromFile((pasta.Path() / "nao-existe.xml").string()), EInOutError);
    EXPECT_EQ(Notas().Count(), 0);
}

TEST_F(NotasFiscaisTest, SignedTextOnlyForASignedDocument) {
    // Only the second document carries a Signature element. The first has stored text too, yet its
    // signed text stays empty.
    Notas().LoadFromString(Documento(1) + Documento(2, "Loja", true));
    ASSERT_EQ(Notas().Count(), 2);
    EXPECT_EQ(Notas().Items(0).XMLAssinado(), "");
    EXPECT_EQ(Notas().Items(1).XMLAssinado(), Notas().Items(1).XMLOriginal());
}

// Each file's characters arrive intact, whatever its declaration's quote form.
TEST_F(NotasFiscaisTest, EncodingOfTheText) {
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    const std::string utf8 = Documento(1, "Ação");
    // The bytes E7 and E3 are ç and ã in Windows-1252. A hex escape runs on as long as hex digits
    // follow, so it ends properly here only because "o" is not one.
    const std::string win1252 = Documento(1, "A\xE7\xE3o");
    // Without a declaration the bytes themselves decide: valid UTF-8 stays as it is, anything else
    // is read as Windows-1252. A byte-order mark is removed and does not reach the stored text.
    const Caso casos[] = {
        {"UTF-8 declared in double quotes", DeclaracaoUTF8 + utf8},
        {"UTF-8 declared in apostrophes", "<?xml version='1.0' encoding='utf-8'?>" + utf8},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + DeclaracaoUTF8 + utf8},
        {"UTF-8 without declaration", utf8},
        {"Windows-1252 without declaration", win1252},
        {"Windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + win1252},
        {"ISO-8859-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + win1252},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TIpeNFe componente;
        TNotasFiscais& notas = componente.NotasFiscais();
        ASSERT_TRUE(notas.LoadFromFile(pasta.Escrever("enc.xml", caso.bytes)));
        ASSERT_EQ(notas.Count(), 1);
        EXPECT_EQ(notas.Items(0).NFe().Emit.xNome, "Ação");
        const std::string& original = notas.Items(0).XMLOriginal();
        EXPECT_TRUE(original.starts_with(DeclaracaoUTF8 + "<NFe")) << original.substr(0, 80);
        // The search starts at 1 to step over the declaration at position 0, so a hit would mean
        // the old one was left in beside the new.
        EXPECT_EQ(original.find("<?xml", 1), std::string::npos);
        EXPECT_NE(original.find("Ação"), std::string::npos);
    }
}

// A text handed straight to an entry, with a byte-order mark and its own declaration, keeps
// one declaration.
TEST_F(NotasFiscaisTest, LerXMLOfATextWithAByteOrderMark) {
    NotaFiscal& nota = Notas().Add();
    nota.LerXML("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>" + Documento(3, "Ação"));
    EXPECT_EQ(nota.NFe().Emit.xNome, "Ação");
    // Unlike loading through the list, LerXML keeps the declaration it was given, apostrophes
    // included, and removes only the byte-order mark.
    EXPECT_TRUE(nota.XMLOriginal().starts_with("<?xml version='1.0' encoding='UTF-8'?><NFe"))
        << nota.XMLOriginal().substr(0, 80);
    EXPECT_EQ(nota.XMLOriginal().find("<?xml", 1), std::string::npos);
}

// A text handed straight to an entry is converted once; the values read and the stored text
// agree on its characters.
TEST_F(NotasFiscaisTest, LerXMLReadsAndStoresTheSameCharacters) {
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    const std::string win1252 = Documento(3, "A\xE7\xE3o");
    // The last two cases carry a mark or declaration that contradicts the bytes. The bytes win:
    // they are not valid UTF-8, so they are converted from Windows-1252 all the same.
    const Caso casos[] = {
        {"UTF-8 without declaration", Documento(3, "Ação")},
        {"Windows-1252 without declaration", win1252},
        {"Windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + win1252},
        {"UTF-8 declared over Windows-1252 bytes", DeclaracaoUTF8 + win1252},
        {"Windows-1252 with a byte-order mark", "\xEF\xBB\xBF" + win1252},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Entries pile up in the fixture's list over the cases; each round checks only the one it
        // has just added.
        NotaFiscal& nota = Notas().Add();
        nota.LerXML(caso.bytes);
        EXPECT_EQ(nota.NFe().Emit.xNome, "Ação");
        EXPECT_NE(nota.XMLOriginal().find("<xNome>Ação</xNome>"), std::string::npos)
            << nota.XMLOriginal().substr(0, 120);
    }
}

TEST(TextoEhUTF8, DeclarationOrContent) {
    // A declaration settles the question and the content is not consulted: the second text is
    // UTF-8 despite its lone E7 byte, and the third is not, although its bytes are valid UTF-8.
    EXPECT_TRUE(TextoEhUTF8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"));
    EXPECT_TRUE(TextoEhUTF8("<?xml version='1.0' encoding = 'utf-8' ?><a>\xE7</a>"));
    EXPECT_FALSE(TextoEhUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>ção</a>"));
    EXPECT_TRUE(TextoEhUTF8("<a>ção</a>"));
    // Without a declaration the content decides. In UTF-8, E7 opens a three-byte sequence and E3
    // cannot continue it, so the text is rejected.
    EXPECT_FALSE(TextoEhUTF8("<a>\xE7\xE3o</a>"));
}

// The reader cuts the raw text: an escaped end tag inside a value neither cuts the file nor
// the document. Each value is then decoded with the document's references ("&amp;" first)
// and after that as its field decodes it.
TEST_F(NotasFiscaisTest, EscapedTagsInValuesAreCutRawAndDecodedWithTheDocumentsReferences) {
    // Two passes turn &amp;atilde; into &atilde; and then into ã, and &amp;amp; into &amp; and
    // then into &. The escaped end tags need only the first pass, which is why cutting has to
    // happen before decoding: a decoded </NFe> would end the document inside the product name.
    ASSERT_TRUE(Notas().LoadFromString(
        Documento(7, "Jo&amp;atilde;o &amp;lt;X&amp;gt; &amp;amp; Cia", false,
                  "A &lt;/NFe&gt;&lt;/det&gt; B &amp;lt; &Ccedil;&atilde;o &amp;apos;")));
    ASSERT_EQ(Notas().Count(), 1);
    const TNFe& doc = Notas().Items(0).NFe();
    EXPECT_EQ(doc.Emit.xNome, "João <X> & Cia");
    ASSERT_EQ(doc.Det.Count(), 1);
    EXPECT_EQ(doc.Det.Items(0).Prod.xProd, "A </NFe></det> B < Ção '");
    EXPECT_EQ(doc.Total.ICMSTot.vNF, Currency(10));
}

// One reference that names no character does not make the document unreadable.
TEST_F(NotasFiscaisTest, AReferenceThatNamesNoCharacterReadsAsTheReplacementCharacter) {
    ASSERT_TRUE(
        Notas().LoadFromString(Documento(8, "Loja &#x110000;", false, "A&#xD800;B&#x123456789;C")));
    const TNFe& doc = Notas().Items(0).NFe();
    EXPECT_EQ(doc.Emit.xNome, "Loja \uFFFD");
    EXPECT_EQ(doc.Det.Items(0).Prod.xProd, "A\uFFFDB\uFFFDC");
}

TEST_F(NotasFiscaisTest, ImprimirHandsAllDocumentsToThePrinterOnce) {
    TImpressoraGravadora impressora;
    nfe.SetDANFE(&impressora);
    Notas().LoadFromString(Documento(1) + Envelope(Documento(2)));
    Notas().Imprimir();
    // One call covers the whole list. The null argument tells the printer to fetch the documents
    // from its component.
    EXPECT_EQ(impressora.chamadas, 1);
    EXPECT_TRUE(impressora.argumentoNulo);
    EXPECT_EQ(impressora.numeros, (std::vector<int>{1, 2}));

    // A single entry passes its own document instead, so here the argument is not null.
    Notas().Items(1).Imprimir();
    EXPECT_EQ(impressora.chamadas, 2);
    EXPECT_FALSE(impressora.argumentoNulo);
}

TEST_F(NotasFiscaisTest, PrintingWithoutAPrinter) {
    Notas().LoadFromString(Documento(1));
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one initializer list.
    for (auto imprimir : {+[](TIpeNFe& c) { c.NotasFiscais().Imprimir(); },
                          +[](TIpeNFe& c) { c.NotasFiscais().ImprimirPDF(); },
                          +[](TIpeNFe& c) { c.NotasFiscais().Items(0).Imprimir(); }}) {
        try {
            imprimir(nfe);
            ADD_FAILURE() << "no error";
        } catch (const EIpeNFeException& e) {
            EXPECT_EQ(e.Message(), "Componente DANFE não associado.");
        }
    }
    // With the base class attached the association check passes, so the error now comes from the
    // printer and names its class.
    TIpeNFeDANFEClass abstrata;
    nfe.SetDANFE(&abstrata);
    try {
        Notas().ImprimirCancelado();
        ADD_FAILURE() << "no error";
    } catch (const EIpeNFeException& e) {
        EXPECT_EQ(e.Message(), "ImprimirCancelado não implementado em: TIpeNFeDANFEClass");
    }
}

TEST_F(NotasFiscaisTest, NewEntryDefaults) {
    TImpressoraGravadora impressora;
    // A new entry takes its print type from the attached printer, so both this value and SetDANFE
    // must come before Add.
    impressora.TipoDANFE = tiRetrato;
    nfe.SetDANFE(&impressora);
    const TNFe& doc = Notas().Add().NFe();
    EXPECT_EQ(doc.Ide.modelo, 55);
    // Model 55 and version 3.1 agree with the defaults of the component's configuration, moNFe and
    // ve310.
    EXPECT_DOUBLE_EQ(doc.infNFe.Versao(), 3.1);
    EXPECT_EQ(doc.Ide.tpNF, tnSaida);
    EXPECT_EQ(doc.Ide.verProc, "IpeNFe");
    EXPECT_EQ(doc.Ide.tpAmb, taHomologacao);
    EXPECT_EQ(doc.Ide.tpImp, tiRetrato);
    EXPECT_EQ(doc.Emit.EnderEmit.nro, "SEM NUMERO");
    EXPECT_EQ(doc.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(Notas().GetNamePath(), "NotaFiscal");
}

TEST_F(NotasFiscaisTest, OwnerMustBeAnNFeComponent) {
    TComponent outro;
    try {
        TNotasFiscais notas(&outro);
        FAIL() << "no error";
    } catch (const EIpeNFeException& e) {
        EXPECT_EQ(e.Message(), "AOwner deve ser do tipo TIpeNFe");
    }
}

TEST_F(NotasFiscaisTest, GravarXMLWritesTheLoadedTextIntoTheGivenFolder) {
    Notas().LoadFromString(Envelope(Documento(5, "Ação")));
    // With an empty name the file is called after the document's key, followed by -nfe.xml, and
    // the entry then remembers the full path.
    ASSERT_TRUE(Notas().Items(0).GravarXML("", pasta.Path().string()));
    const fs::path esperado = pasta.Path() / "35180511222333000181650010000000051123456787-nfe.xml";
    EXPECT_EQ(Notas().Items(0).NomeArq(), esperado.string());
    // Binary mode avoids any line-end conversion, so the comparison is byte for byte.
    std::ifstream in(esperado, std::ios::binary);
    std::stringstream conteudo;
    conteudo << in.rdbuf();
    EXPECT_EQ(conteudo.str(), Notas().Items(0).XMLOriginal());
}

TEST_F(NotasFiscaisTest, SigningAndValidationAreNotSupported) {
    Notas().LoadFromString(Documento(1));
    EXPECT_THROW(Notas().Assinar(), EIpeNFeException);
    EXPECT_THROW(Notas().Validar(), EIpeNFeException);
    EXPECT_THROW(Notas().Items(0).GerarXML(), EIpeNFeException);
    std::string erros;
    TIpeNFe vazio;
    // The two checks treat an empty list differently: verifying signatures fails with a message,
    // while the business rules pass because no entry breaks them.
    EXPECT_FALSE(vazio.NotasFiscais().VerificarAssinatura(erros));
    EXPECT_EQ(erros, "Nenhuma NFe carregada");
    EXPECT_TRUE(vazio.NotasFiscais().ValidarRegrasdeNegocios(erros));
    EXPECT_EQ(vazio.NotasFiscais().GerarIni(), "");
}

} // namespace

namespace {

// Every public sample loads through the list: one entry per document, none for an event.
TEST(NotasFiscaisAmostras, EverySampleFileLoads) {
    int arquivos = 0;
    // NFE_SAMPLES_DIR is a macro that has to be defined when this is compiled. The iterator does
    // not go down into subfolders.
    for (const auto& entrada : fs::directory_iterator(NFE_SAMPLES_DIR)) {
        if (entrada.path().extension() != ".xml") {
            continue;
        }
        ++arquivos;
        const std::string caminho = entrada.path().string();
        SCOPED_TRACE(caminho);
        // The raw bytes are read apart from the loader, so what is expected of it does not depend
        // on its own result.
        std::ifstream in(caminho, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const bool evento = bytes.str().find("</NFe>") == std::string::npos;
        const bool envelope = bytes.str().find("</nfeProc>") != std::string::npos;

        TIpeNFe nfe;
        TImpressoraGravadora impressora;
        nfe.SetDANFE(&impressora);
        EXPECT_EQ(nfe.NotasFiscais().LoadFromFile(caminho), !evento);
        ASSERT_EQ(nfe.NotasFiscais().Count(), evento ? 0 : 1);
        if (evento) {
            // An event gives no entry, so there is no Items(0) to look at below.
            continue;
        }
        const NotaFiscal& nota = nfe.NotasFiscais().Items(0);
        EXPECT_EQ(nota.NomeArq(), caminho);
        EXPECT_EQ(nota.XMLOriginal().ends_with("</nfeProc>"), envelope);
        EXPECT_TRUE(nota.XMLOriginal().starts_with(DeclaracaoUTF8 + "<"));
        EXPECT_FALSE(nota.NumID().empty());
        EXPECT_FALSE(nota.NFe().Emit.xNome.empty());
        nfe.NotasFiscais().Imprimir();
        EXPECT_EQ(impressora.chamadas, 1);
    }
    // Guards against a folder that is empty or wrong, with which the loop would check nothing and
    // the test would still pass.
    EXPECT_GT(arquivos, 10);
}

} // namespace

namespace {

// A document whose every field agrees with its key 35 18 05 11222333000181 65 001 000000042 1
// 12345678 7.
std::string DocumentoDeChaveCompleta() {
    std::string xml = Documento(42);
    // Replacing zero characters inserts the text in front of the tag found and removes nothing.
    xml.replace(xml.find("<mod>"), 0, "<cNF>12345678</cNF>");
    xml.replace(xml.find("</ide>"), 0, "<tpEmis>1</tpEmis>");
    return xml;
}

TEST_F(NotasFiscaisTest, BusinessRulesCheckThatTheKeyAgreesWithTheDocument) {
    struct Caso {
        const char* campo;
        // A plain function pointer is enough, as the changes capture nothing.
        void (*mudar)(TNFe&);
        std::string erro; // empty: the key agrees
    };
    // The first line names the document's number, the second the field.
    const auto erro = [](const TNFe& n, const std::string& campo) {
        return "Falha na validação das regras de negócio da nota: " + std::to_string(n.Ide.nNF) +
               "\nA chave de acesso não confere com " + campo;
    };
    // Document values are brought to the width they have in the key before comparing: series 2 is
    // reported as "002", the year 2019 as "19", and the 13-digit issuer number gets a leading 0.
    const Caso casos[] = {
        {"nothing", [](TNFe&) {}, ""},
        {"state", [](TNFe& n) { n.Ide.cUF = 41; }, "UF: \"35\" na chave, \"41\" no documento"},
        {"year", [](TNFe& n) { n.Ide.dEmi = EncodeDate(2019, 5, 10); },
         "ano de emissão: \"18\" na chave, \"19\" no documento"},
        {"month", [](TNFe& n) { n.Ide.dEmi = EncodeDate(2018, 6, 10); },
         "mês de emissão: \"05\" na chave, \"06\" no documento"},
        {"issuer", [](TNFe& n) { n.Emit.CNPJCPF = "1222333000181"; },
         "CNPJ do emitente: \"11222333000181\" na chave, \"01222333000181\" no documento"},
        {"model", [](TNFe& n) { n.Ide.modelo = 55; },
         "modelo: \"65\" na chave, \"55\" no documento"},
        {"series", [](TNFe& n) { n.Ide.serie = 2; },
         "série: \"001\" na chave, \"002\" no documento"},
        {"number", [](TNFe& n) { n.Ide.nNF = 1042; },
         "número: \"000000042\" na chave, \"000001042\" no documento"},
        {"emission type", [](TNFe& n) { n.Ide.tpEmis = teContingencia; },
         "tipo de emissão: \"1\" na chave, \"2\" no documento"},
        {"numeric code", [](TNFe& n) { n.Ide.cNF = 87654321; },
         "código numérico: \"12345678\" na chave, \"87654321\" no documento"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.campo);
        Notas().Clear();
        ASSERT_TRUE(Notas().LoadFromString(DocumentoDeChaveCompleta()));
        NotaFiscal& nota = Notas().Items(0);
        // Only the parsed field changes; the key keeps the loaded value, so exactly one part
        // disagrees.
        caso.mudar(nota.NFe());
        EXPECT_EQ(nota.ValidarRegrasdeNegocios(), caso.erro.empty());
        const std::string esperado = caso.erro.empty() ? "" : erro(nota.NFe(), caso.erro);
        EXPECT_EQ(nota.ErroRegrasdeNegocios(), esperado);

        // The list reports each entry that fails, the others not at all.
        ASSERT_TRUE(Notas().LoadFromString(DocumentoDeChaveCompleta()));
        std::string erros;
        // The list now holds the changed entry and an intact one. One failing entry is enough for
        // false, and the text is that entry's own message closed by a line break.
        EXPECT_EQ(Notas().ValidarRegrasdeNegocios(erros), caso.erro.empty());
        EXPECT_EQ(erros, caso.erro.empty() ? "" : esperado + "\n");
    }
}

TEST_F(NotasFiscaisTest, ALoadedDocumentFillsItsEventsGetsItsFileNameAndIsSaved) {
    // Document 42 is bare and has no protocol; document 7 brings one in its envelope. The order
    // matters, because an event without a key takes the first document.
    ASSERT_TRUE(Notas().LoadFromString(DocumentoDeChaveCompleta() + Envelope(Documento(7))));
    const std::string chave42 = "35180511222333000181650010000000421123456787";
    const std::string chave7 = "35180511222333000181650010000000071123456787";
    nfe.Configuracoes().WebServices().SetAmbiente(taHomologacao);

    // The events take what they lack from the document of their key, or from the first one.
    TEventoNFe& lote = nfe.EventoNFe();
    // The first event stays at its defaults, so what is checked on it below was filled in. The
    // second is matched by its key, with the NFe prefix ignored for the search but kept in the
    // field.
    lote.Evento.resize(2);
    lote.Evento[1].Chave = "NFe" + chave7;
    lote.Evento[1].tpEvento = teCancelamento;
    lote.Evento[1].nSeqEvento = 3;
    // The batch is filled before the exception is raised, so it can be examined afterwards. The
    // argument becomes the batch id.
    EXPECT_THROW(nfe.EnviarEvento(5), EIpeNFeException) << "sending itself is not supported";
    EXPECT_EQ(lote.idLote, 5);
    EXPECT_EQ(lote.Evento[0].Chave, chave42);
    EXPECT_EQ(lote.Evento[0].CNPJ, "11222333000181");
    EXPECT_EQ(lote.Evento[0].nSeqEvento, 1);
    EXPECT_EQ(lote.Evento[0].tpAmb, taHomologacao);
    EXPECT_EQ(lote.Evento[0].nProt, "") << "only a cancellation takes the protocol";
    EXPECT_EQ(lote.Evento[1].Chave, "NFe" + chave7);
    EXPECT_EQ(lote.Evento[1].nSeqEvento, 3);
    EXPECT_EQ(lote.Evento[1].nProt, "135180000000001");
    // Dropping the first digit leaves 43, which match no loaded document. The error quotes the key
    // as it was given.
    lote.Evento[1].Chave = chave7.substr(1);
    try {
        nfe.EnviarEvento(5);
        ADD_FAILURE() << "an event of a key that is not loaded was sent";
    } catch (const EIpeDFeException& e) {
        EXPECT_EQ(e.Message(), "Não existe NFe com a chave [" + chave7.substr(1) + "] carregada");
    }

    // File names: a given folder, a name with its own folder, the default document folder.
    NotaFiscal& nota = Notas().Items(0);
    // Names are appended to this text without a slash, so it has to end with one for the paths to
    // lie inside the test's folder.
    const std::string p = pasta.Texto();
    TArquivosConfNFe& arquivos = nfe.Configuracoes().Arquivos();
    arquivos.SetPathNFe(p + "nfe");
    arquivos.SetSepararPorCNPJ(true);
    // A folder inside the name wins over the given one, and an empty name becomes the key. With
    // both empty, the configured folder is used, extended by the CNPJ because separation is on.
    const struct {
        std::string nome, caminho, esperado;
    } nomes[] = {
        {"", p + "a", p + "a/" + chave42 + "-nfe.xml"},
        {"x.xml", p + "a", p + "a/x.xml"},
        {p + "b/x.xml", p + "a", p + "b/x.xml"},
        {"", "", p + "nfe/11222333000181/" + chave42 + "-nfe.xml"},
    };
    for (const auto& caso : nomes) {
        EXPECT_EQ(nota.CalcularNomeArquivoCompleto(caso.nome, caso.caminho), caso.esperado)
            << caso.nome << " in " << caso.caminho;
    }

    // Saving writes the loaded text into the default folder, creating it.
    ASSERT_TRUE(nota.GravarXML());
    EXPECT_EQ(nota.NomeArq(), p + "nfe/11222333000181/" + chave42 + "-nfe.xml");
    EXPECT_EQ(pasta.Ler("nfe/11222333000181/" + chave42 + "-nfe.xml"), nota.XMLOriginal());
    // The list saves its entries into one given folder, each under its own key, so document 7 is
    // found there by its name.
    ASSERT_TRUE(Notas().GravarXML(p + "todas/"));
    EXPECT_EQ(pasta.Ler("todas/" + chave7 + "-nfe.xml"), Notas().Items(1).XMLOriginal());

    // Done last, since the default names above are built from this Id. Without it a file name
    // cannot be formed and an error is raised.
    nota.NFe().infNFe.ID.clear();
    try {
        nota.CalcularNomeArquivoCompleto();
        ADD_FAILURE() << "a name without an Id";
    } catch (const EIpeNFeException& e) {
        EXPECT_EQ(e.Message(), "ID Inválido. Impossível Salvar XML");
    }
}

} // namespace
