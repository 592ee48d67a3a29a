/*
 * Maps symbol names to bundled SVG resources and draws them as tinted pixmaps and icons. pixmap
 * finds the path through resourcePath, reads the bytes through artwork, swaps "currentColor" for
 * the requested RGB, applies the alpha as painter opacity and renders at the device pixel ratio.
 * Both the file bytes and the finished pixmaps sit in function-static caches that are never
 * emptied, so each path is read once and each symbol, colour, size and ratio is rendered once.
 * icon builds its normal and disabled faces from two pixmap calls.
 */
#include "ui/PrivateIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

struct Entry
{
    const char* symbol;
    const char* file;
};

// The one table of artwork.
constexpr Entry table[] = {
    {"tray", "inbox"},
    {"paperplane", "send"},
    {"person.badge.plus", "user-plus"},
    {"person.2", "users"},
    {"square.and.pencil", "edit"},
    {"doc.on.doc", "copy"},
    {"checkmark", "check"},
    {"key", "key"},
    {"info.circle", "info-circle"},
    {"xmark", "x"},
    {"arrow.clockwise", "refresh"},
    {"exclamationmark.circle", "alert-circle"},
    {"envelope", "mail"},
    {"envelope.fill", "mail-filled"},
    {"person.crop.circle", "user-circle"},
    {"checkmark.shield.fill", "shield-check-filled"},
    {"checkmark.circle", "circle-check"},
    {"clock", "clock"},
    {"person.text.rectangle", "id"},
    {"lock", "lock"},
};

// The artwork draws in "currentColor"; the colour is put in before rendering.
QByteArray artwork(const QString& path)
{
    // Keyed by resource path. A file that fails to open is stored as empty bytes, so a missing
    // resource is tried only once.
    static QHash<QString, QByteArray> cache;
    auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    cache.insert(path, data);
    return data;
}

} // namespace

namespace PrivateIcons {

QStringList symbols()
{
    QStringList result;
    for (const Entry& entry : table)
        result << QLatin1String(entry.symbol);
    return result;
}

// A linear search over the table. For an unknown symbol the empty path fails to open, and pixmap
// draws nothing.
QString resourcePath(const QString& symbol)
{
    for (const Entry& entry : table) {
        if (symbol == QLatin1String(entry.symbol))
            return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(entry.file));
    }
    return {};
}

QPixmap pixmap(const QString& symbol, const QColor& colour, int pixels, qreal ratio)
{
    // A ratio of zero or less means the application's ratio, or 1 when no QGuiApplication exists.
    if (ratio <= 0)
        ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The key holds the colour with its alpha, so the same colour at another alpha is cached and
    // drawn separately.
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(symbol, colour.name(QColor::HexArgb)).arg(pixels).arg(ratio);
    static QHash<QString, QPixmap> cache;
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;

    QByteArray svg = artwork(resourcePath(symbol));
    // HexRgb drops the alpha. The alpha is applied as painter opacity below.
    svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // The backing size is in device pixels: 15 pixels at a ratio of 1.5 gives qRound(22.5) = 23.
    const int side = qRound(pixels * ratio);
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&result);
        painter.setOpacity(colour.alphaF());
        renderer.render(&painter);
    }
    // With the ratio set, the pixmap lays out at `pixels` logical pixels.
    result.setDevicePixelRatio(ratio);
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString& symbol, const QColor& colour, int pixels)
{
    QIcon result;
    result.addPixmap(pixmap(symbol, colour, pixels), QIcon::Normal);
    QColor faded = colour;
    // The disabled face is always 0.4 alpha, whatever alpha the colour had.
    faded.setAlphaF(0.4f);
    result.addPixmap(pixmap(symbol, faded, pixels), QIcon::Disabled);
    return result;
}

} // namespace PrivateIcons
