#pragma once

// The window's icons. Screens name them by symbol ("tray", "paperplane", …); one table maps each
// symbol to an SVG of the bundled Tabler set (MIT, see icons/LICENSE), drawn in a palette colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace PrivateIcons {

// Every symbol the window uses.
QStringList symbols();

// The resource path of the artwork behind `symbol`, or an empty text for an unknown symbol.
QString resourcePath(const QString& symbol);

// `symbol` drawn `pixels` square in `colour`, at the screen's device pixel ratio `ratio`.
QPixmap pixmap(const QString& symbol, const QColor& colour, int pixels, qreal ratio = 0);

// The same as an icon (normal and disabled faces) for buttons and actions.
QIcon icon(const QString& symbol, const QColor& colour, int pixels);

} // namespace PrivateIcons
