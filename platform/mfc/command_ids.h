// The standard command ids that are also what a modal box or dialog
// returns: shared by the message box, which the console program has
// without the rest of the window layer, and the window layer itself.
#pragma once

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
