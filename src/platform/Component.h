#pragma once

#include <string>
#include <vector>

enum class TOperation { opInsert, opRemove };

// A non-visual component: a name, a back-reference to its owner and removal notices.
// The owner does not free what it owns here (owners hold their parts in unique_ptr); the
// owner reference only tells a part whom it belongs to.
//
// X->FreeNotification(Y) asks X to call Y->Notification(X, opRemove) when X is destroyed;
// a destroyed Y takes itself off X's list, so no notice reaches a dead object.
class TComponent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    virtual ~TComponent();

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    // A part stored with its owner (a published sub-object).
    void SetSubComponent(bool value) { FSubComponent = value; }
    bool IsSubComponent() const { return FSubComponent; }
    // Components made here are never in the designer.
    bool Designing() const { return false; }

    // The name of the object's own class, without namespaces.
    virtual std::string ClassName() const;

    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    TComponent* FOwner = nullptr;
    std::string FName;
    bool FSubComponent = false;
    std::vector<TComponent*> FNotifies; // told when this one is destroyed
    std::vector<TComponent*> FWatched;  // whose FNotifies hold this one
};
