#pragma once

// Why the store refuses an operation. Each case has one fixed user-facing text, all of them in one
// table (StoreTexts.cpp); callers and tests compare the cases, never the texts.

#include <QString>

enum class PrivateStoreError {
    missingEnrolmentCode, // not 12 digits
    missingIssuerKey,     // not a valid Ed25519 public key
    missingRecipientCode, // not 9 digits
    ownCode,              // a mail to this device's own code
    contactNotFound,      // a mail to a contact that is not in the address book
    controlCharacter,     // a subject or text with a control character
    nothingToSend,        // no subject and no text, or more than the limit
    outboxFull,           // as many undelivered mails as the outbox holds
    fingerprintMismatch,  // the fingerprint typed to verify a contact is not its own
    vaultInUse,           // another Quorvel holds the data directory
    nameTooLong,          // a contact's name over `contactName::maximumLength`
    nameControlCharacter, // a contact's name with a break or a control character
    peerChanged,          // the recipient's code now resolves to other keys than the pinned ones
    invalidAttestation,   // the issuer's statement for the code did not verify
};

QString message(PrivateStoreError error);
