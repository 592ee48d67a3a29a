/*
 * Builds the messages written to the sidecar. Each named constructor takes a fresh random id and
 * its op word and fills only the members of its own operation, turning binary values into
 * base64url text. encode then writes id and op, plus each member that holds a value.
 */
#include "peer/PeerCommand.h"

#include "crypto/Base64Url.h"

#include <QJsonDocument>
#include <QJsonObject>

QString uuidText(const QUuid& id)
{
    // WithoutBraces gives the bare 8-4-4-4-12 form, and toUpper turns its hex letters to upper
    // case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

PeerCommand PeerCommand::start(const QString& code, const PeerWireProfile& profile, const QString& issuerKey)
{
    PeerCommand command{newID(), QStringLiteral("start")};
    command.code = code;
    command.profile = profile;
    command.issuerKey = issuerKey;
    return command;
}

PeerCommand PeerCommand::resolve(const QString& code)
{
    PeerCommand command{newID(), QStringLiteral("resolve")};
    command.code = code;
    return command;
}

PeerCommand PeerCommand::deliver(const PrivatePeer& recipient, const QByteArray& envelope)
{
    PeerCommand command{newID(), QStringLiteral("deliver")};
    command.route = recipient.route;
    command.signingKey = base64URLString(recipient.signingKey);
    command.ciphertext = base64URLString(envelope);
    return command;
}

PeerCommand PeerCommand::proof(const QString& proofID, const QByteArray& signature)
{
    PeerCommand command{newID(), QStringLiteral("proof")};
    command.proofID = proofID;
    command.signature = base64URLString(signature);
    return command;
}

PeerCommand PeerCommand::ack(const QString& packetID, const std::optional<QByteArray>& receipt)
{
    PeerCommand command{newID(), QStringLiteral("ack")};
    command.packetID = packetID;
    // True exactly when a receipt is given, and written either way, so a refusal travels as an
    // explicit false.
    command.accepted = receipt.has_value();
    if (receipt)
        command.receipt = base64URLString(*receipt);
    return command;
}

QByteArray PeerCommand::encode() const
{
    QJsonObject object{{QStringLiteral("id"), uuidText(id)}, {QStringLiteral("op"), op}};
    // The test is whether the optional holds a value, not its content, so an accepted of false is
    // still written.
    const auto put = [&object](const char* name, const auto& member) {
        if (member)
            object.insert(QLatin1String(name), *member);
    };
    put("code", code);
    // Handled apart from put because the profile is written as a nested JSON object built by its
    // own toJson.
    if (profile)
        object.insert(QLatin1String("profile"), profile->toJson());
    put("issuerKey", issuerKey);
    put("route", route);
    put("signingKey", signingKey);
    put("ciphertext", ciphertext);
    put("packetID", packetID);
    put("accepted", accepted);
    put("receipt", receipt);
    put("proofID", proofID);
    put("signature", signature);
    // Compact output escapes every control character, so the line never holds a line feed.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
