/*
 * Keeps removal notices between components consistent through two mirrored lists: FNotifies of one
 * side and FWatched of the other. Registering, unregistering and destruction update both sides, so
 * neither keeps a pointer to a destroyed component.
 */
#include "Component.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

void RemoveOne(std::vector<TComponent*>& list, TComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {}

TComponent::~TComponent() {
    // Copies: a notified component may change the lists while it is told.
    const std::vector<TComponent*> notifies = FNotifies;
    FNotifies.clear();
    for (TComponent* other : notifies) {
        RemoveOne(other->FWatched, this);
        // The derived parts of this object are already destroyed here, so a receiver should use
        // the pointer only to recognise and drop its reference.
        other->Notification(this, TOperation::opRemove);
    }
    const std::vector<TComponent*> watched = FWatched;
    FWatched.clear();
    for (TComponent* other : watched) {
        RemoveOne(other->FNotifies, this);
    }
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent == this) {
        return;
    }
    // Registering twice has no further effect, so one removal is enough to undo it.
    if (std::find(FNotifies.begin(), FNotifies.end(), AComponent) == FNotifies.end()) {
        FNotifies.push_back(AComponent);
        AComponent->FWatched.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr) {
        return;
    }
    RemoveOne(FNotifies, AComponent);
    RemoveOne(AComponent->FWatched, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

std::string TComponent::ClassName() const {
    // The class is polymorphic, so typeid gives the runtime class, not TComponent.
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // "nfe::TFoo" has its last separator at 3, so the name starts at 5: "TFoo".
    const size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}
