#pragma once

// How the window names a peer: the user's own name for the contact with the same keys, or else the
// fingerprint form ("Kişi 412F841B"), with the mail code beside it when one is known. A snapshot of
// the store's contacts and known codes, made again when they change; widgets keep a copy.

#include "storage/PrivateState.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class PrivateStore;

class ContactNames
{
public:
    ContactNames() = default;
    ContactNames(QList<PrivateContact> contacts, QHash<QString, PrivatePeer> knownCodes);
    static ContactNames of(const PrivateStore& store);

    // The contact with the same keys as `peer`, or null.
    const PrivateContact* contact(const PrivatePeer& peer) const;
    // The user's name for `peer`'s contact, when it has one.
    std::optional<QString> name(const PrivatePeer& peer) const;
    // The mail code recorded for `peer`, when there is one.
    std::optional<QString> code(const PrivatePeer& peer) const;

    // The one line that stands for `peer`: "Ayşe · 123 456 789", "Ayşe", "Kişi 412F841B · 123 456 789"
    // or "Kişi 412F841B ". `code`, when given, is the code to show (the one a mail was addressed
    // to); otherwise the recorded one is. The name is shown literally (visibleText), never as markup.
    QString shown(const PrivatePeer& peer, const std::optional<QString>& code = std::nullopt) const;
    // A contact's line: its own name, the fingerprint form otherwise, and its code when recorded.
    QString shown(const PrivateContact& contact) const;
    // The recipient of a sent mail: its peer as above with the code it was addressed to, or the
    // grouped code alone while the keys are not known; "" for neither.
    QString recipient(const PrivateMail& mail) const;

    friend bool operator==(const ContactNames&, const ContactNames&) = default;

private:
    QList<PrivateContact> m_contacts;
    QHash<QString, PrivatePeer> m_knownCodes;
};

// The line that stands for `peer` in the window, notifications and reply headers, from the store's
// current contacts and codes: ContactNames::of(store).shown(peer).
QString displayName(const PrivateStore& store, const PrivatePeer& peer);
