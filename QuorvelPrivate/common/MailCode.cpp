#include "common/MailCode.h"

namespace mailCode {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('-');
}

// Groups shorter or longer than the ways codes are printed are more likely a mistyped code than a
// grouping, and are left for the checks to refuse.
bool isGroupLength(qsizetype length)
{
    return length == 3 || length == 4;
}

} // namespace

QString withoutGroupSeparators(const QString& text)
{
    QString digits;
    digits.reserve(text.size());
    qsizetype group = 0;
    bool separated = false;
    for (const QChar c : text) {
        if (isAsciiDigit(c)) {
            digits.append(c);
            ++group;
        } else if (isSeparator(c) && isGroupLength(group)) {
            group = 0;
            separated = true;
        } else {
            return text; // not a grouped code: a separator at the start, twice, or anything else
        }
    }
    if (!separated || !isGroupLength(group))
        return text;
    return digits;
}

} // namespace mailCode
