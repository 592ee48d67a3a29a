/*
 * Shared helpers for the fuzz targets: a failure routine that prints the broken condition with its
 * place and aborts, one fixed identity and vault key, and an Input reader that consumes a view of
 * the input from the front.
 */
#include "FuzzSupport.h"

#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void failed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    std::abort();
}

const PrivateIdentity& identity()
{
    // Any 32 bytes are an X25519 private key and an Ed25519 seed.
    static const PrivateIdentity fixed = PrivateIdentity::fromJson(QJsonObject{
        {QStringLiteral("encryptionKey"), QString::fromLatin1(QByteArray(32, '\x11').toBase64())},
        {QStringLiteral("signingKey"), QString::fromLatin1(QByteArray(32, '\x22').toBase64())},
    });
    return fixed;
}

QByteArray vaultKey()
{
    return QByteArray(32, '\x33');
}

quint8 Input::byte()
{
    // An exhausted input reads as 0, so an empty input takes a target's even branch.
    if (m_rest.isEmpty())
        return 0;
    const auto first = quint8(m_rest.front());
    m_rest = m_rest.sliced(1);
    return first;
}

QByteArray Input::line()
{
    const qsizetype end = m_rest.indexOf('\n');
    if (end < 0)
        return rest();
    const QByteArray piece = m_rest.first(end).toByteArray();
    // Skipping end + 1 drops the line feed; for "a\n" this returns "a" and leaves nothing, so the
    // next line() returns an empty piece.
    m_rest = m_rest.sliced(end + 1);
    return piece;
}

QByteArray Input::rest()
{
    const QByteArray all = m_rest.toByteArray();
    // Clearing the view makes every later call return empty pieces and makes empty() true.
    m_rest = {};
    return all;
}

} // namespace fuzz
