/*
 * Turns an ActivationError into the fixed Turkish text shown to the user, and into its case name
 * for log lines. Each switch names every enumerator and has no default, so a compiler can warn
 * when a case is added without a text; the return after each switch handles a value outside the
 * enumerators.
 */
#include "enrolment/ActivationError.h"

QString message(ActivationError error)
{
    switch (error) {
    case ActivationError::invalidEndpoint:
        // The apostrophe is U+2019.
        return QStringLiteral("Etkinleştirme API’sinin tam HTTPS adresini girin.");
    case ActivationError::invalidCode:
        // The count in this text matches ActivationClient::codeDigits (12).
        return QStringLiteral("Etkinleştirme kodu 12 rakamdan oluşmalı.");
    case ActivationError::invalidPublicKey:
        return QStringLiteral("Uygulamanın açık anahtarları etkinleştirme için doğrulanamadı.");
    case ActivationError::codeRejected:
        return QStringLiteral("Etkinleştirme kodu geçersiz, kullanılmış veya süresi dolmuş olabilir.");
    case ActivationError::forbiddenRedirect:
        return QStringLiteral("Etkinleştirme adresi yönlendirme yaptı. Sitenin doğrudan API adresini girin.");
    case ActivationError::endpointUnavailable:
        return QStringLiteral("Etkinleştirme servisine şu anda ulaşılamıyor. API adresini kontrol edin.");
    case ActivationError::tooManyAttempts:
        return QStringLiteral("Çok fazla etkinleştirme denemesi yapıldı. Biraz bekleyip tekrar deneyin.");
    case ActivationError::secureConnection:
        return QStringLiteral("Etkinleştirme sitesiyle güvenli HTTPS bağlantısı kurulamadı.");
    case ActivationError::invalidResponse:
        return QStringLiteral("Etkinleştirme sitesi geçerli bir posta kodu ve imza döndürmedi.");
    case ActivationError::networkUnavailable:
        return QStringLiteral("Etkinleştirme sitesiyle bağlantı kurulamadı.");
    }
    // Reached only for a value that is none of the enumerators; the user then sees an empty
    // message.
    return {};
}

const char* errorWord(ActivationError error)
{
    switch (error) {
    case ActivationError::invalidEndpoint:
        return "invalidEndpoint";
    case ActivationError::invalidCode:
        return "invalidCode";
    case ActivationError::invalidPublicKey:
        return "invalidPublicKey";
    case ActivationError::codeRejected:
        return "codeRejected";
    case ActivationError::forbiddenRedirect:
        return "forbiddenRedirect";
    case ActivationError::endpointUnavailable:
        return "endpointUnavailable";
    case ActivationError::tooManyAttempts:
        return "tooManyAttempts";
    case ActivationError::secureConnection:
        return "secureConnection";
    case ActivationError::invalidResponse:
        return "invalidResponse";
    case ActivationError::networkUnavailable:
        return "networkUnavailable";
    }
    // Reached only for a value that is none of the enumerators, so a log line still shows a word.
    return "unknown";
}
