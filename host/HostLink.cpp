/*
 * Loads a plug-in library, calls its exports through typed pointers and receives the calls the
 * plug-in makes back. The constructor binds all six exports or raises, so the calling methods use
 * their pointers without a test. Calls coming back are appended to one list shared by the process
 * and then handed to OnHostCall when it is set.
 */
#include "HostLink.h"

#include "platform/Win1252.h"

#include <QWidget>

#include <stdexcept>

TPluginLibrary::TPluginLibrary(const std::filesystem::path& path) : library_(path) {
    if (!library_.Loaded())
        throw std::runtime_error("Não foi possível carregar " + path.string() + ": " +
                                 library_.Error());
    callProc_ = Bind<TCallProc>("CallProc");
    description_ = Bind<const char*()>("Description");
    category_ = Bind<const char*()>("Category");
    selectIcon_ = Bind<int32_t()>("SelectIcon");
    categoryIcon_ = Bind<int32_t()>("CategoryIcon");
    newPosition_ = Bind<void()>("NewPosition");
}

template <typename F> F* TPluginLibrary::Bind(const char* name) const {
    F* function = library_.Function<F>(name);
    if (!function)
        throw std::runtime_error(std::string("A biblioteca não exporta ") + name);
    return function;
}

std::string TPluginLibrary::Description() const {
    return description_();
}

std::string TPluginLibrary::Category() const {
    return category_();
}

int32_t TPluginLibrary::SelectIcon() const {
    return selectIcon_();
}

int32_t TPluginLibrary::CategoryIcon() const {
    return categoryIcon_();
}

void TPluginLibrary::CallProc(const std::string& caption, QWidget* parent, int32_t hostHandle,
                              const std::string& operatorUtf8) const {
    // Kept in a named variable because the plug-in receives a bare pointer, which must stay valid
    // for the whole call.
    const std::string operatorName = Utf8ToWin1252(operatorUtf8);
    callProc_(caption.c_str(), parent, hostHandle, 0, "", operatorName.c_str(), "", "");
}

void TPluginLibrary::NewPosition() const {
    newPosition_();
}

std::vector<THostCall>& HostCalls() {
    // Built on first use, so it exists even for a call that arrives during static initialisation.
    static std::vector<THostCall> calls;
    return calls;
}

std::function<void(const THostCall&)> OnHostCall;

namespace {
void Record(const char* name, int32_t value) {
    HostCalls().push_back({name, value});
    if (OnHostCall)
        OnHostCall(HostCalls().back());
}
} // namespace

void SetLibOpen(int32_t value) {
    Record("SetLibOpen", value);
}

void ResetLibOpen(int32_t value) {
    Record("ResetLibOpen", value);
}

void ClosePluginWindows(QWidget* panel) {
    // findChildren returns its own list, so a window leaving the panel while it closes does not
    // disturb the loop.
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->close();
}
