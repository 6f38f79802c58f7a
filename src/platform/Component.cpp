#include "Component.h"

#include <algorithm>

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
