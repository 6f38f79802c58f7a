#pragma once

#include <cstdint>

// The plug-in's exports, bound by the host by name. Texts are zero-terminated; the caption and
// the returned texts are UTF-8, the operator name is Windows-1252. ParentWnd is the host's
// QWidget that the main window opens in.
extern "C" {
void CallProc(const char* Caption, void* ParentWnd, int32_t AHostHandle, int32_t Value4,
              const char* Text5, const char* OperatorName, const char* Text7, const char* Text8);
const char* Description();
const char* Category();
int32_t SelectIcon();
int32_t CategoryIcon();
void NewPosition();
}

// The host's exports that the plug-in calls: void (int32_t).
using THostNotify = void(int32_t);
