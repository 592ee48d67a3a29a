// Local names for contacts.
#include "store/Names.h"

#include "store/PrivateStore.h"

namespace contactName {

std::optional<PrivateStoreError> problem(const QString& name)
{
    // Counts code points, not UTF-16 units: a surrogate pair counts once, so 64 characters outside
    // the Basic Multilingual Plane (128 units) still pass.
    int characters = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t scalar = name.at(i).unicode();
        if (QChar::isHighSurrogate(scalar)) {
            // A high surrogate must be followed by a low one. The pair becomes one scalar, and the
            // index skips the low half.
            if (i + 1 >= name.size() || !name.at(i + 1).isLowSurrogate())
                return PrivateStoreError::nameControlCharacter;
            scalar = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        } else if (QChar::isLowSurrogate(scalar)) {
            return PrivateStoreError::nameControlCharacter;
        }
        // A name is one line: tabs and breaks of any kind are refused along with the other controls.
        const QChar::Category category = QChar::category(scalar);
        // Other_Control covers tab, line feed and the other C0 and C1 controls; the separator
        // categories catch U+2028 and U+2029.
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return PrivateStoreError::nameControlCharacter;
        ++characters;
    }
    // The length is checked only after the loop, so a long name that also holds a control
    // character is reported as nameControlCharacter.
    if (characters > maximumLength)
        return PrivateStoreError::nameTooLong;
    return std::nullopt;
}

const PrivateContact* contactOf(const QList<PrivateContact>& contacts, const PrivatePeer& peer)
{
    for (const PrivateContact& contact : contacts) {
        // Both keys must match and the route is ignored, so the same person is found under a new
        // route.
        if (contact.peer.signingKey == peer.signingKey && contact.peer.encryptionKey == peer.encryptionKey)
            return &contact;
    }
    return nullptr;
}

std::optional<QString> codeOf(const QHash<QString, PrivatePeer>& knownCodes, const PrivatePeer& peer)
{
    std::optional<QString> found;
    for (auto entry = knownCodes.cbegin(); entry != knownCodes.cend(); ++entry) {
        // QHash iteration order is unspecified. Keeping the smallest matching key gives the same
        // answer each time; it is empty when no code maps to this peer.
        if (entry.value() == peer && (!found || entry.key() < *found))
            found = entry.key();
    }
    return found;
}

} // namespace contactName

QCoro::Task<bool> PrivateStore::rename(PrivateContact contact, QString name)
{
    if (!newest())
        co_return false;
    const QString trimmed = name.trimmed();
    if (const auto problem = contactName::problem(trimmed)) {
        refuse(*problem);
        co_return false;
    }
    PrivateState document = *newest();
    const qsizetype index = contactIndex(document.contacts, contact);
    if (index < 0)
        co_return false;
    PrivateContact* entry = &document.contacts[index];
    // An emptied name becomes nullopt, which clears it. An unchanged name returns true without a
    // commit.
    const std::optional<QString> wanted = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    if (entry->name == wanted)
        co_return true;
    entry->name = wanted;
    co_return co_await commitShowingFailure(std::move(document));
}

const QHash<QString, PrivatePeer>& PrivateStore::knownCodes() const
{
    // A static empty hash keeps the returned reference valid before any document has been loaded.
    static const QHash<QString, PrivatePeer> none;
    return m_state ? m_state->knownCodes : none;
}
