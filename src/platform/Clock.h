#pragma once

#include "DateTime.h"

#include <functional>

// The one "now" of the system. Tests replace it with SetClock and put it back with ResetClock.
TDateTime Now();
TDateTime Date();
TDateTime Time();
void SetClock(std::function<TDateTime()> clock);
void ResetClock();

// Offset of local time from UTC in minutes (-180 for Brasília), as the system reports it now.
int LocalUtcOffsetMinutes();
void SetLocalUtcOffsetMinutes(int minutes); // for tests
void ResetLocalUtcOffset();
