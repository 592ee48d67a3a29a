#include "ui/PrivatePalette.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace PrivatePalette {

namespace {
// A design pixel is a point at 96 dots per inch, the logical resolution the design was drawn at.
constexpr double pointsPerDesignPixel = 72.0 / 96.0;
} // namespace

double fontScale()
{
    // The application's font is the desktop's unless someone set another; a font given in pixels
    // is converted at the logical resolution.
    const QFont desktop = QGuiApplication::font();
    const double points =
        desktop.pointSizeF() > 0 ? desktop.pointSizeF() : desktop.pixelSize() * pointsPerDesignPixel;
    return points > 0 ? points / designPointSize : 1.0;
}

int scaled(int design)
{
    return qRound(design * qMax(1.0, fontScale()));
}

QFont systemFont(int pixels, QFont::Weight weight, Design design)
{
    QFont font = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                              : QGuiApplication::font();
    font.setPointSizeF(pixels * pointsPerDesignPixel * fontScale());
    font.setWeight(weight);
    return font;
}

QFont textFont(TextStyle style, QFont::Weight weight, Design design)
{
    return systemFont(pixelSize(style), weight, design);
}

QString css(const QColor& colour)
{
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QColor withAlpha(const QColor& colour, double alpha)
{
    QColor result = colour;
    result.setAlphaF(float(alpha));
    return result;
}

} // namespace PrivatePalette
