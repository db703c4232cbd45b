// Dialog units, the layout unit of dialog templates.
#include "platform/mfc/dialog_units.h"

#include <cstdint>
#include <cstring>

#include <QFontMetrics>
#include <QStringList>

// Turns dialog units into pixels. DialogFont picks the font, BaseUnitsOf measures it, and
// MapDialogRect scales template coordinates by the result through MulDiv. The font measured has to
// be the one the dialog shows, or controls will not fit their text.
QFont DialogFont(const char* faceName, int pointSize) {
    QFont font;
    bool shellFont = faceName && std::strncmp(faceName, "MS Shell Dlg", 12) == 0;
    if (shellFont || !faceName)
        font.setFamilies(QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                     QStringLiteral("Noto Sans"), QStringLiteral("sans-serif")});
    else
        font.setFamily(QString::fromUtf8(faceName));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average of the 52 letters, so adding 1 and halving rounds it: 390
    // gives 15, then 8.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    std::int64_t magnitude = product < 0 ? -product : product;
    std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // Rounds on the magnitude so both signs behave alike: 7 * 6 / 4 is (42 + 2) / 4 = 11, and -7
    // gives -11.
    std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    // With charWidth 6, x = 1 and cx = 1 both become 2, putting the right edge at 4, although x =
    // 2 maps to 3.
    return QRect(MulDiv(x, units.charWidth, 4), MulDiv(y, units.charHeight, 8), MulDiv(cx, units.charWidth, 4),
                 MulDiv(cy, units.charHeight, 8));
}
