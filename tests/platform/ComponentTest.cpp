/*
 * Checks component ownership, class names resolved at run time, and the notices sent when a
 * component is destroyed. A listener registers with a target through FreeNotification and records
 * each removal it is told of, so the tests can compare the recorded pointers once the target is
 * gone.
 */
#include "Component.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class Ouvinte : public TComponent {
public:
    std::vector<TComponent*> removidos;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        if (Operation == TOperation::opRemove) {
            removidos.push_back(AComponent);
        }
    }
};

TEST(Component, OwnerAndName) {
    TComponent dono;
    TComponent parte(&dono);
    parte.SetName("Parte");
    EXPECT_EQ(parte.Owner(), &dono);
    EXPECT_EQ(parte.Name(), "Parte");
    EXPECT_EQ(dono.Owner(), nullptr);
}

TEST(Component, ClassNameIsTheObjectsOwnClass) {
    Ouvinte ouvinte;
    TComponent& comoBase = ouvinte;
    EXPECT_EQ(comoBase.ClassName(), "Ouvinte");
    EXPECT_EQ(TComponent().ClassName(), "TComponent");
}

TEST(Component, RemovalIsToldToEveryListenerOnce) {
    Ouvinte a, b;
    auto alvo = std::make_unique<TComponent>();
    // The address is kept because it is needed after the target is destroyed; it is only compared,
    // never dereferenced.
    TComponent* endereco = alvo.get();
    alvo->FreeNotification(&a);
    // Registering the same listener again must not lead to a second notice.
    alvo->FreeNotification(&a);
    alvo->FreeNotification(&b);
    alvo.reset();
    EXPECT_EQ(a.removidos, std::vector<TComponent*>{endereco});
    EXPECT_EQ(b.removidos, std::vector<TComponent*>{endereco});
}

TEST(Component, RemovedOrDestroyedListenersAreNotTold) {
    Ouvinte a;
    auto alvo = std::make_unique<TComponent>();
    alvo->FreeNotification(&a);
    alvo->RemoveFreeNotification(&a);
    {
        Ouvinte morto;
        alvo->FreeNotification(&morto);
    } // destroyed first: it leaves the target's list
    alvo.reset();
    EXPECT_TRUE(a.removidos.empty());
}

} // namespace
