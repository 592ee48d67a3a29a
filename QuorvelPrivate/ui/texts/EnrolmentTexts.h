/*
 * Returns the fixed texts of the enrolment screen, one inline function per text: the heading,
 * field titles with their placeholders, and the button captions before and during activation.
 */
#pragma once

// What the enrolment screen says. One place, so that a translation can replace it later.

#include <QString>

namespace enrolmentText {

inline QString promise()
{
    return QStringLiteral("Gönderen ve alıcı çevrimiçi olduğunda iletiler teslim edilir.");
}
inline QString heading()
{
    return QStringLiteral("Hesabı etkinleştir");
}
inline QString explanation()
{
    // Names a 12-digit code, as codePlaceholder below does; changing one calls for changing the
    // other.
    return QStringLiteral("Quorvel sitesinden aldığın 12 haneli hesap açma kodunu gir.");
}
inline QString endpoint()
{
    return QStringLiteral("Etkinleştirme adresi");
}
inline QString endpointPlaceholder()
{
    return QStringLiteral("https://…");
}
inline QString issuerKey()
{
    return QStringLiteral("Etkinleştirme sitesinin açık anahtarı");
}
inline QString issuerKeyPlaceholder()
{
    return QStringLiteral("Ed25519 açık anahtarı");
}
inline QString code()
{
    return QStringLiteral("Hesap açma kodu");
}
inline QString codePlaceholder()
{
    return QStringLiteral("12 haneli kod");
}
inline QString activate()
{
    return QStringLiteral("Etkinleştir");
}
inline QString activating()
{
    // Ends in a single ellipsis character, not three dots.
    return QStringLiteral("Etkinleştiriliyor…");
}

} // namespace enrolmentText
