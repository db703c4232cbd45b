// Dialog units: the layout unit of dialog templates, derived from the
// dialog's font. A horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

// The real font that stands for a template's face name and size;
// "MS Shell Dlg" and "MS Shell Dlg 2" become the desktop's sans-serif face.
QFont DialogFont(const char* faceName, int pointSize);

struct DialogBaseUnits {
    int charWidth;   // average width of the letters A-Z and a-z, rounded
    int charHeight;  // ascent plus descent
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// number * numerator / denominator, rounded half away from zero; -1 for a
// zero denominator.
int MulDiv(int number, int numerator, int denominator);

// A position and size given in dialog units, each mapped on its own.
QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy);
