/*
 * Answers every naming question from a copy of the store's contacts and known codes, taken by
 * `of`. Lookups go through the contactName helpers. Both `shown` overloads end in `line`, which
 * chooses the user's name or the fingerprint form and appends the grouped code. `recipient`
 * prefers the peer's line, with the code the mail was addressed to.
 */
#include "ui/ContactNames.h"

#include "store/Names.h"
#include "store/PrivateStore.h"
#include "ui/ViewHelpers.h"
#include "ui/texts/ContactTexts.h"

ContactNames::ContactNames(QList<PrivateContact> contacts, QHash<QString, PrivatePeer> knownCodes)
    : m_contacts(std::move(contacts)), m_knownCodes(std::move(knownCodes))
{}

ContactNames ContactNames::of(const PrivateStore& store)
{
    return ContactNames(store.contacts(), store.knownCodes());
}

const PrivateContact* ContactNames::contact(const PrivatePeer& peer) const
{
    return contactName::contactOf(m_contacts, peer);
}

std::optional<QString> ContactNames::name(const PrivatePeer& peer) const
{
    const PrivateContact* found = contact(peer);
    return found ? found->name : std::nullopt;
}

std::optional<QString> ContactNames::code(const PrivatePeer& peer) const
{
    return contactName::codeOf(m_knownCodes, peer);
}

namespace {
// With neither a name nor a code, the fingerprint label is returned untouched. With a code and no
// name, the label is trimmed before the code is joined to it.
QString line(const std::optional<QString>& name, const QString& fingerprint,
             const std::optional<QString>& code)
{
    if (!name && !code)
        return contactLabel(fingerprint);
    const QString first = name ? visibleText(*name, true) : contactLabel(fingerprint).trimmed();
    return code ? contactText::nameAndCode(first, groupedCode(*code)) : first;
}
} // namespace

QString ContactNames::shown(const PrivatePeer& peer, const std::optional<QString>& code) const
{
    // A code that is passed in overrides the recorded one.
    return line(name(peer), fingerprint(peer), code ? code : this->code(peer));
}

QString ContactNames::shown(const PrivateContact& contact) const
{
    return line(contact.name, fingerprint(contact.peer), code(contact.peer));
}

QString ContactNames::recipient(const PrivateMail& mail) const
{
    if (mail.peer)
        return shown(*mail.peer, mail.recipientCode);
    // Without a peer only the grouped code can be shown, and with no code the result is "".
    return mail.recipientCode ? groupedCode(*mail.recipientCode) : QString();
}

QString displayName(const PrivateStore& store, const PrivatePeer& peer)
{
    return ContactNames::of(store).shown(peer);
}
