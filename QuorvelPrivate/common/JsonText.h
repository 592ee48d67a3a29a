#pragma once

// Texts read from JSON that came from outside (a peer, the sidecar, the issuer, a file).
//
// Qt's reader refuses malformed UTF-8 but turns a "\ud800" escape into a lone surrogate. Such a text
// has no UTF-8 form: written to the vault it would come back as U+FFFD, and in a content hash or a
// signed statement it would be yet another text, so one value would exist in several versions. Every
// reader of outside JSON refuses it where the text is kept or compared.

#include <QJsonValue>
#include <QString>

// Whether `text` is a sequence of Unicode scalar values (no lone surrogate).
bool isScalarText(const QString& text);

// Whether every string and every member name inside `value`, at any depth, is scalar text. Numbers,
// booleans and null pass.
bool holdsOnlyScalarText(const QJsonValue& value);
