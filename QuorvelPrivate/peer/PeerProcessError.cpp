/*
 * Maps each error case to a fixed user-facing message and to its enumerator's name for log lines,
 * and maps the sidecar's error word back to a case. The two switches list every enumerator and
 * have no default. Their trailing returns run only for a value outside the enumeration, such as
 * one cast from an integer.
 */
#include "peer/PeerProcessError.h"

QString message(PeerProcessError error)
{
    // Each case returns a constant text that is shown unchanged. Callers must compare cases, not
    // these texts.
    switch (error) {
    case PeerProcessError::runtimeMissing:
        return QStringLiteral("Eş ağı bileşeni kurulu değil.");
    case PeerProcessError::stopped:
        return QStringLiteral("Eş ağı bağlantısı kesildi.");
    case PeerProcessError::invalid:
        return QStringLiteral("Eş ağı beklenmeyen bir yanıt verdi.");
    case PeerProcessError::offline:
        return QStringLiteral("Alıcıya ulaşılamadı. İleti bu cihazda bekliyor.");
    case PeerProcessError::busy:
        return QStringLiteral("Eş ağı meşgul. Uygulama tekrar deneyecek.");
    case PeerProcessError::unavailable:
        return QStringLiteral("Eş ağına şu anda ulaşılamıyor.");
    case PeerProcessError::rejected:
        return QStringLiteral("Alıcı iletinin kaydedildiğini doğrulayamadı.");
    case PeerProcessError::invalidReceipt:
        return QStringLiteral("İletinin teslim imzası doğrulanamadı.");
    }
    // Reached only for a value that is not an enumerator, which gets an empty message.
    return {};
}

PeerProcessError workerError(const std::optional<QString>& word)
{
    // An answer that failed without any word is treated the same as one with an unknown word.
    if (!word)
        return PeerProcessError::invalid;
    // Only four words are recognised. `runtimeMissing`, `stopped` and `invalidReceipt` never come
    // from the sidecar through this function.
    if (*word == QLatin1String("offline"))
        return PeerProcessError::offline;
    if (*word == QLatin1String("busy"))
        return PeerProcessError::busy;
    if (*word == QLatin1String("unavailable"))
        return PeerProcessError::unavailable;
    if (*word == QLatin1String("rejected"))
        return PeerProcessError::rejected;
    // Anything else is `invalid`, including a differently cased word such as "Busy".
    return PeerProcessError::invalid;
}

const char* errorWord(PeerProcessError error)
{
    switch (error) {
    case PeerProcessError::runtimeMissing:
        return "runtimeMissing";
    case PeerProcessError::stopped:
        return "stopped";
    case PeerProcessError::invalid:
        return "invalid";
    case PeerProcessError::offline:
        return "offline";
    case PeerProcessError::busy:
        return "busy";
    case PeerProcessError::unavailable:
        return "unavailable";
    case PeerProcessError::rejected:
        return "rejected";
    case PeerProcessError::invalidReceipt:
        return "invalidReceipt";
    }
    // A value outside the enumeration is logged as "unknown" rather than left without a name.
    return "unknown";
}
