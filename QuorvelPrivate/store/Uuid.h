/*
 * Reads and writes UUID text in one strict form. Parsing accepts exactly the 36-character dashed
 * form in either case, and writing always gives upper case without braces.
 */
#pragma once

// UUID text: 8-4-4-4-12 hexadecimal digits, either case, nothing around it.

#include <QString>
#include <QUuid>

#include <optional>

namespace storeUuid {

inline std::optional<QUuid> parse(const QString& text)
{
    // 32 hexadecimal digits plus 4 dashes; braces, spaces or the undashed form fail here.
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    const QUuid uuid = QUuid::fromString(text);
    // A failed parse and the all-zero UUID both come back null, so only the literal nil text is
    // let through.
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

inline QString write(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace storeUuid
