#pragma once

// The window's one source of colours, type sizes, radii and spacings. Sizes are logical pixels, so
// the layout keeps its proportions at any device pixel ratio.
//
// Type follows the desktop: every font is the application's font scaled in points, so a larger
// desktop font makes every text larger in proportion. The sizes below are those at the design's
// font size; layout sizes that hold text grow with a larger font (scaled()), never shrink.

#include <QColor>
#include <QFont>
#include <QString>

namespace PrivatePalette {

// All colours are opaque sRGB.
inline const QColor deepNavy{0x0F, 0x1C, 0x33};
inline const QColor navy{0x17, 0x29, 0x4A};
inline const QColor accent{0x26, 0x4C, 0xC2};
inline const QColor softBlue{0xB5, 0xC9, 0xFF};
inline const QColor sideText{0xBD, 0xCC, 0xE6};
inline const QColor ink{0x1C, 0x2E, 0x4F};
inline const QColor muted{0x52, 0x63, 0x82};
inline const QColor success{0x1F, 0x66, 0x54};
inline const QColor surface{0xFA, 0xFC, 0xFF};
inline const QColor listSurface{0xF0, 0xF5, 0xFC};
inline const QColor line{0xDE, 0xE6, 0xF2};
inline const QColor selection{0xE8, 0xF0, 0xFF};
inline const QColor selectionBorder{0x99, 0xAD, 0xF2};
inline const QColor white{Qt::white};
inline const QColor red{0xD7, 0x26, 0x1E};

// The desktop font size, in points, at which the design's sizes apply: Qt's own default, which a
// desktop without font settings gives.
inline constexpr double designPointSize = 9.0;

// The desktop font's size relative to designPointSize: 2 when the desktop font is twice as large.
double fontScale();
// A layout size of the design (a height that holds a line of text, a width that holds a title)
// at the current font: `design` at fontScale() up to 1, larger in proportion above it.
int scaled(int design);

// The five named text styles, in design pixels: written here once.
enum class TextStyle { body, callout, caption, caption2, title2 };
constexpr int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::caption:
        return 11;
    case TextStyle::caption2:
        return 10;
    case TextStyle::title2:
        return 17;
    }
    return 13;
}

enum class Design { regular, monospaced };

// The system font at `pixels` design pixels with `weight`: in points, scaled by fontScale().
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal, Design design = Design::regular);
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal, Design design = Design::regular);

// "#RRGGBB" or "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& colour);
QColor withAlpha(const QColor& colour, double alpha);

// Corner radii.
namespace radius {
inline constexpr int brandTile = 10;
inline constexpr int composeButton = 9;
inline constexpr int navigationItem = 8;
inline constexpr int codeBox = 10;
inline constexpr int banner = 12;
inline constexpr int row = 10;
inline constexpr int fingerprintBox = 9;
inline constexpr int editor = 7;
} // namespace radius

// Fixed sizes of the layout.
namespace size {
inline constexpr int windowWidth = 1140;
inline constexpr int windowHeight = 740;
inline constexpr int contentMinimumWidth = 820;
inline constexpr int contentMinimumHeight = 580;
inline constexpr int sidebarWidth = 218;
inline constexpr int toolbarHeight = 57;
inline constexpr int listMinimumWidth = 220;
inline constexpr int listIdealWidth = 290;
inline constexpr int listMaximumWidth = 330;
inline constexpr int bannerMaximumWidth = 390;
inline constexpr int bannerMargin = 20;
inline constexpr int detailMaximumWidth = 660;
inline constexpr int enrolmentPanelWidth = 228;
inline constexpr int enrolmentFormMaximumWidth = 390;
inline constexpr int composeWidth = 465;
inline constexpr int verifyWidth = 410;
// The least heights of the compose sheet's text editor.
inline constexpr int messageEditorHeight = 155;
inline constexpr int requestEditorHeight = 105;
inline constexpr int navigationItemHeight = 37;
inline constexpr int composeButtonHeight = 39;
inline constexpr int brandTile = 37;
} // namespace size

} // namespace PrivatePalette
