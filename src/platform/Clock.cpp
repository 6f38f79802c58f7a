/*
 * Supplies the current time and the local UTC offset, each from the system unless an override is
 * set. Date and Time derive from Now, so one replaced clock governs all three, while the offset
 * has its own override. The overrides are shared by the whole process and have no locking.
 */
#include "Clock.h"

#include <chrono>
#include <ctime>
#include <optional>

namespace {

// A static inside the function is built on first use, so initializers in other files can already
// call it.
std::function<TDateTime()>& ClockOverride() {
    static std::function<TDateTime()> clock;
    return clock;
}

std::optional<int>& UtcOffsetOverride() {
    static std::optional<int> offset;
    return offset;
}

TDateTime SystemNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0: 124 and 0 mean January 2024.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ms));
}

} // namespace

TDateTime Now() {
    return ClockOverride() ? ClockOverride()() : SystemNow();
}
TDateTime Date() {
    return DateOf(Now());
}
TDateTime Time() {
    return TimeOf(Now());
}
void SetClock(std::function<TDateTime()> clock) {
    ClockOverride() = std::move(clock);
}
void ResetClock() {
    ClockOverride() = nullptr;
}

int LocalUtcOffsetMinutes() {
    // Tests for presence, not value, so an override of 0 (UTC) is honoured.
    if (UtcOffsetOverride())
        return *UtcOffsetOverride();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is in seconds: -10800 gives -180.
    return static_cast<int>(local.tm_gmtoff / 60);
}

void SetLocalUtcOffsetMinutes(int minutes) {
    UtcOffsetOverride() = minutes;
}
void ResetLocalUtcOffset() {
    UtcOffsetOverride().reset();
}
