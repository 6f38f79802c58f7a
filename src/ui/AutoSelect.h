#pragma once

// The edit habit of every window, kept once for the whole application: an edit box that
// gets the focus from the keyboard or from the program has its text selected, so that what
// the operator types replaces it. A click places the caret as usual, and a window that
// becomes active again leaves its boxes' selections as they were.
//
// It is installed with the application, or at once when the plug-in is loaded into a
// running one; calling it again changes nothing.
void InstallAutoSelect();
