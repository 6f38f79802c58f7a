#pragma once

#include <filesystem>
#include <string>

// A shared library loaded at run time, released when the object goes. An empty path stands
// for the running program itself, whose exported symbols are then looked up.
class TDynLib {
public:
    TDynLib() = default;
    explicit TDynLib(const std::filesystem::path& path);
    ~TDynLib();
    TDynLib(TDynLib&& other) noexcept;
    TDynLib& operator=(TDynLib&& other) noexcept;
    TDynLib(const TDynLib&) = delete;
    TDynLib& operator=(const TDynLib&) = delete;

    // Loads the running program's own image (the "host executable" of a plug-in).
    static TDynLib Self();

    bool Loaded() const { return handle_ != nullptr; }
    // The loader's message of the last failure (empty when loading worked).
    const std::string& Error() const { return error_; }

    // Address of an exported symbol, nullptr when absent.
    void* Symbol(const std::string& name) const;
    template <typename F> F* Function(const std::string& name) const {
        return reinterpret_cast<F*>(Symbol(name));
    }

    void Release();

private:
    void* handle_ = nullptr;
    std::string error_;
};
