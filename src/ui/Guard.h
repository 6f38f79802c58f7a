#pragma once

#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

// Runs one event handler. An exception it lets out is not passed on to Qt: its message is
// shown in an error box through the dialogs service and the window stays as it was.
void Guarded(const std::function<void()>& handler);

// The message shown for an exception caught by a guard.
std::string ExceptionMessage(std::exception_ptr error);

// A slot for connect() that calls a member handler through the guard. Signal arguments are
// passed on when the handler takes them and dropped when it takes none.
template <typename Obj, typename... Args> auto guard(Obj* object, void (Obj::*handler)(Args...)) {
    return [object, handler](auto&&... signalArgs) {
        Guarded([&] {
            auto all = std::forward_as_tuple(signalArgs...);
            [&]<size_t... I>(std::index_sequence<I...>) {
                (object->*handler)(std::get<I>(all)...);
            }
            (std::index_sequence_for<Args...>{});
        });
    };
}
