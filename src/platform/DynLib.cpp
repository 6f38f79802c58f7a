/*
 * Wraps the dlopen family in a movable owner of one library handle, keeping the loader's message
 * when loading fails.
 */
#include "DynLib.h"

#include <dlfcn.h>

#include <utility>

TDynLib::TDynLib(const std::filesystem::path& path) {
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here and not at its
    // first call.
    handle_ = dlopen(path.empty() ? nullptr : path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* message = dlerror();
        error_ = message ? message : "dlopen failed";
    }
}

TDynLib TDynLib::Self() {
    return TDynLib(std::filesystem::path());
}

TDynLib::~TDynLib() {
    Release();
}

TDynLib::TDynLib(TDynLib&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

TDynLib& TDynLib::operator=(TDynLib&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

void* TDynLib::Symbol(const std::string& name) const {
    if (!handle_)
        return nullptr;
    dlerror();
    return dlsym(handle_, name.c_str());
}

void TDynLib::Release() {
    if (handle_)
        dlclose(handle_);
    // Clearing the handle keeps the destructor from closing it again.
    handle_ = nullptr;
}
