// Built with AddressSanitizer: a link left pointing at a destroyed component or printer
// shows as a use after free.

#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/IpeNFeNotasFiscais.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts print calls instead of producing output, so a test can tell whether the component reached
// the linked printer.
class TImpressoraContadora : public TIpeNFeDANFEClass {
public:
    void ImprimirDANFE(const TNFe*) override { ++chamadas; }
    int chamadas = 0;
};

TEST(IpeNFeLinkAsan, PrinterDestroyedFirstThenTheComponentKeepsWorking) {
    auto nfe = std::make_unique<TIpeNFe>();
    auto danfe = std::make_unique<TImpressoraContadora>();
    nfe->SetDANFE(danfe.get());
    danfe.reset();
    EXPECT_EQ(nfe->DANFE(), nullptr);
    // With the link cleared, printing must report a missing printer instead of calling into the
    // destroyed one.
    EXPECT_THROW(nfe->NotasFiscais().Imprimir(), EIpeNFeException);
    auto outra = std::make_unique<TImpressoraContadora>();
    nfe->SetDANFE(outra.get());
    // The list of notes is empty, yet the printer is still called once.
    nfe->NotasFiscais().Imprimir();
    EXPECT_EQ(outra->chamadas, 1);
    nfe.reset();
    EXPECT_EQ(outra->IpeNFe(), nullptr);
    // Unlinking after the component is gone must be harmless, without touching its former memory.
    outra->SetIpeNFe(nullptr);
}

TEST(IpeNFeLinkAsan, ComponentDestroyedFirstThenThePrinterRelinks) {
    auto danfe = std::make_unique<TImpressoraContadora>();
    {
        // The inner scope destroys the component while the printer lives on, so the printer must
        // drop its pointer before it is linked again.
        TIpeNFe nfe;
        danfe->SetIpeNFe(&nfe);
    }
    EXPECT_EQ(danfe->IpeNFe(), nullptr);
    TIpeNFe outro;
    danfe->SetIpeNFe(&outro);
    EXPECT_EQ(outro.DANFE(), danfe.get());
    danfe.reset();
    EXPECT_EQ(outro.DANFE(), nullptr);
}

TEST(IpeNFeLinkAsan, MovingLinksBetweenManyPartners) {
    auto a = std::make_unique<TIpeNFe>();
    auto b = std::make_unique<TIpeNFe>();
    auto p = std::make_unique<TImpressoraContadora>();
    auto q = std::make_unique<TImpressoraContadora>();
    a->SetDANFE(p.get());
    // Ownership of the link moves step by step: b takes p from a, q then links to the free a, and
    // p finally leaves b and pushes q out. Each move has to clear the partner left behind.
    b->SetDANFE(p.get());
    q->SetIpeNFe(a.get());
    p->SetIpeNFe(a.get()); // takes a from q
    EXPECT_EQ(a->DANFE(), p.get());
    EXPECT_EQ(b->DANFE(), nullptr);
    EXPECT_EQ(q->IpeNFe(), nullptr);
    // Both components go first, including b, which has no printer by now, and then the printers,
    // so a stale pointer on either side would be used during destruction.
    a.reset();
    b.reset();
    EXPECT_EQ(p->IpeNFe(), nullptr);
    q.reset();
    p.reset();
}

} // namespace
