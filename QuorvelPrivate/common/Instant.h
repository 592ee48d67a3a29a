#pragma once

// Points in time travel and are stored as seconds since 2001-01-01T00:00:00Z in a double, so that a
// value read back is bit for bit the value written. Only the window turns them into QDateTime.

#include <QDateTime>

namespace instant {

// 2001-01-01T00:00:00Z in seconds since the Unix epoch.
inline constexpr qint64 referenceEpoch = 978307200;

inline double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - double(referenceEpoch);
}

inline QDateTime toDateTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((seconds + double(referenceEpoch)) * 1000.0), Qt::UTC);
}

} // namespace instant
