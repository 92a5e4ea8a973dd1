// Look of the configuration program: template fonts, dialog-unit conversion
// and the program icon.
#pragma once

#include <QFont>
#include <QIcon>
#include <QSize>

namespace tolvik {

// Dialog units become pixels at one fixed ratio.
constexpr double kPixelsPerDialogUnit = 1.5;
QSize dialogUnitsToPixels(int width, int height);

// Maps the templates' Windows fonts to the installed Japanese font.
void installFontSubstitutes();
QFont mainDialogFont();  // "MS UI Gothic" 9
QFont pageFont();        // "MS Shell Dlg" 8

QIcon programIcon();

}  // namespace tolvik
