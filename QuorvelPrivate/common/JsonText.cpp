/*
 * Checks JSON that came from outside for lone surrogates, descending through arrays and objects.
 */
#include "common/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringView>

#include <algorithm>

bool isScalarText(const QString& text)
{
    return QStringView(text).isValidUtf16();
}

bool holdsOnlyScalarText(const QJsonValue& value)
{
    if (value.isString())
        return isScalarText(value.toString());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& element) { return holdsOnlyScalarText(element); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            if (!isScalarText(member.key()) || !holdsOnlyScalarText(member.value()))
                return false;
        }
    }
    return true;
}
