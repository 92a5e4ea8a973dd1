/*
 * Provides the configuration program's fixed look: pixel sizes from dialog units, template font
 * names mapped to an installed font, and an icon drawn at run time.
 */
#include "ConfigUi.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace tolvik {

QSize dialogUnitsToPixels(int width, int height)
{
    // Each side is rounded to the nearest pixel, halves away from zero: 247 by 197 units become
    // 370.5 → 371 by 295.5 → 296 pixels.
    return QSize(static_cast<int>(std::lround(width * kPixelsPerDialogUnit)),
                 static_cast<int>(std::lround(height * kPixelsPerDialogUnit)));
}

void installFontSubstitutes()
{
    QFont::insertSubstitution("MS UI Gothic", "IPAGothic");
    QFont::insertSubstitution("MS Shell Dlg", "IPAGothic");
}

QFont mainDialogFont()
{
    return QFont("MS UI Gothic", 9);
}

QFont pageFont()
{
    return QFont("MS Shell Dlg", 8);
}

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(40, 90, 160));
        painter.setPen(Qt::NoPen);
        // The half-pixel inset keeps the antialiased edge inside the pixmap.
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 6.0, size / 6.0);
        painter.setPen(QPen(Qt::white, size / 8.0));
        painter.setBrush(Qt::NoBrush);
        const double inset = size * 0.25;
        painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        painter.drawLine(QPointF(size * 0.58, size * 0.58), QPointF(size * 0.82, size * 0.82));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace tolvik
