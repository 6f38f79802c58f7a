#pragma once

#include "platform/DynLib.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// The host's side of a plug-in: loads the library by path and binds its six exports by name.
class TPluginLibrary {
public:
    // Raises std::runtime_error naming the library or the export that is missing.
    explicit TPluginLibrary(const std::filesystem::path& path);

    std::string Description() const;
    std::string Category() const;
    int32_t SelectIcon() const;
    int32_t CategoryIcon() const;
    // Opens the plug-in inside `parent`; the operator name is passed in Windows-1252.
    void CallProc(const std::string& caption, QWidget* parent, int32_t hostHandle,
                  const std::string& operatorUtf8) const;
    void NewPosition() const;

private:
    template <typename F> F* Bind(const char* name) const;

    TDynLib library_;
    using TCallProc = void(const char*, void*, int32_t, int32_t, const char*, const char*,
                           const char*, const char*);
    TCallProc* callProc_;
    const char* (*description_)();
    const char* (*category_)();
    int32_t (*selectIcon_)();
    int32_t (*categoryIcon_)();
    void (*newPosition_)();
};

// What the plug-in told the host through SetLibOpen / ResetLibOpen, in order.
struct THostCall {
    std::string Export;
    int32_t Value;
};
std::vector<THostCall>& HostCalls();
// Called at each of them, after recording (e.g. to print it).
extern std::function<void(const THostCall&)> OnHostCall;

// Closes the plug-in windows opened inside `panel` (their close handlers run).
void ClosePluginWindows(QWidget* panel);

extern "C" {
void SetLibOpen(int32_t value);
void ResetLibOpen(int32_t value);
}
