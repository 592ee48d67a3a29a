// The two base64 forms: each decoder accepts only the canonical text of some bytes, and every
// encoding decodes back to its bytes.

#include "FuzzSupport.h"

#include "crypto/Base64Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromLatin1(bytes);

    if (const auto decoded = base64URL(text))
        FUZZ_CHECK(base64URLString(*decoded) == text);
    const auto standard = base64Data(text);
    if (standard)
        FUZZ_CHECK(base64String(*standard) == text);
    // The byte form agrees with the text form: the same answer for ASCII, nothing for anything else.
    const auto fromBytes = base64Data(QByteArrayView(bytes));
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 0x80; });
    FUZZ_CHECK(fromBytes == (ascii ? standard : std::nullopt));

    FUZZ_CHECK(base64URL(base64URLString(bytes)) == bytes);
    FUZZ_CHECK(base64Data(base64String(bytes)) == bytes);
    QByteArray appended("x");
    appendBase64(appended, bytes);
    FUZZ_CHECK(appended == "x" + base64String(bytes).toLatin1());
    return 0;
}
