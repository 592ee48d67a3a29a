/*
 * Helpers for the window tests. They build sample received and sent mail, friend requests,
 * contacts, enrolled states and store configurations. openWindow prepares a temporary vault
 * directory in one of three ways, puts a store and a window over it, and waits until the store has
 * read the vault. typeText, pressKey and waitFor drive the window through key events while letting
 * the event loop run.
 */
#include "WindowFixture.h"

#include "common/Failure.h"
#include "storage/PrivateVault.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QTextBoundaryFinder>

namespace test {

PrivatePeer samplePeer(char seed)
{
    // Equal seeds give equal peers; each kind of sample mail below uses its own seed, so received
    // mail, requests and sent mail never share a peer.
    return PrivatePeer{QString(43, QLatin1Char(seed)), QByteArray(32, seed), QByteArray(32, char(seed + 1))};
}

PrivateMail receivedMail(const QString& subject, const QString& body, double date)
{
    PrivateMail mail;
    mail.id = QUuid::createUuid();
    mail.subject = subject;
    mail.body = body;
    mail.date = date;
    mail.kind = PrivateMessageKind::message;
    mail.peer = samplePeer('r');
    mail.isDelivered = true;
    return mail;
}

PrivateMail receivedRequest(PrivateRequestStatus status, const QString& note, double date)
{
    // A request starts as a received message with no subject, the note as its body, and the peer
    // replaced by one of its own.
    PrivateMail mail = receivedMail(QString(), note, date);
    mail.kind = PrivateMessageKind::friendRequest;
    mail.requestStatus = status;
    mail.peer = samplePeer('q');
    return mail;
}

PrivateMail sentMail(const QString& subject, const QString& body, bool delivered, bool withPeer, double date)
{
    PrivateMail mail;
    mail.id = QUuid::createUuid();
    mail.subject = subject;
    mail.body = body;
    mail.date = date;
    mail.kind = PrivateMessageKind::message;
    mail.isOutgoing = true;
    mail.recipientCode = QStringLiteral("987654321");
    if (withPeer)
        mail.peer = samplePeer('s');
    mail.isDelivered = delivered;
    return mail;
}

PrivateMail sentRequest(bool delivered, double date)
{
    // Sent requests carry no peer (withPeer false), only the recipient code set by sentMail.
    PrivateMail mail = sentMail(QString(), QStringLiteral("Merhaba, ben Ayşe."), delivered, false, date);
    mail.kind = PrivateMessageKind::friendRequest;
    mail.requestStatus = PrivateRequestStatus::pending;
    return mail;
}

PrivateContact contact(char seed, bool verified)
{
    return PrivateContact{samplePeer(seed), verified};
}

PrivateState enrolledState(const QString& code)
{
    PrivateState state = PrivateState::create();
    state.code = code;
    return state;
}

StoreConfiguration builtIns(bool present)
{
    StoreConfiguration configuration;
    // When false, the configuration stays default-constructed, with no activation URL or issuer
    // key.
    if (present) {
        configuration.activationURL = QStringLiteral("https://127.0.0.1:9/activate");
        configuration.issuerKey = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    }
    return configuration;
}

std::unique_ptr<OpenWindow> openWindow(VaultContent content, const std::optional<PrivateState>& state,
                                       StoreConfiguration configuration, Timings timings)
{
    auto open = std::make_unique<OpenWindow>();
    const QString directory = open->directory.path();
    switch (content) {
    case VaultContent::none:
        break;
    case VaultContent::document:
        try {
            // `state` must be set for this case; it is dereferenced without a check.
            PrivateVault(directory).save(*state);
        } catch (const Failure<PrivateVaultError>& failure) {
            // A vault that cannot be written ends the whole test run at once, with the failure's
            // description.
            qFatal("vault: %s (status %d)", qPrintable(failure.description()), int(failure.status));
        } catch (const QuorvelFailure& failure) {
            qFatal("vault: %s", qPrintable(failure.description()));
        } catch (const std::exception& error) {
            qFatal("vault: %s", error.what());
        }
        break;
    case VaultContent::garbage: {
        // Writing 200 'x' bytes under the vault's file name gives the store an unreadable vault;
        // the wait below then expects a notice.
        QFile file(directory + QLatin1Char('/') + PrivateVault::fileName());
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(200, 'x'));
        break;
    }
    }
    PrivateStore::Options options;
    options.vaultDirectory = directory;
    options.configuration = configuration;
    options.timings = timings;
    open->store = std::make_unique<PrivateStore>(std::move(options));
    open->window = std::make_unique<PrivateWindow>(open->store.get(), timings);
    open->window->show();
    open->window->activateWindow();
    // Showing starts the store; it reads the vault on its first step.
    const bool expectCode = content == VaultContent::document && state && state->code;
    const bool expectNotice = content == VaultContent::garbage;
    waitFor([&] {
        if (expectCode)
            return open->store->code().has_value();
        if (expectNotice)
            return open->store->notice().has_value();
        return true;
    });
    QApplication::processEvents();
    return open;
}

void typeText(QWidget* widget, const QString& text)
{
    // Splitting by grapheme sends a character made of several code points as one key event, so "a
    // ğ" yields three presses: "a", a space as Key_Space, and "ğ".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QString piece = text.mid(start, finder.position() - start);
        start = finder.position();
        const Qt::Key key = piece == QStringLiteral(" ") ? Qt::Key_Space : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, piece);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, piece);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
    QApplication::processEvents();
}

void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(widget, key, modifiers);
    QApplication::processEvents();
}

// The condition is checked before any wait, so one already true returns at once. Each 10 ms pause
// runs the event loop, and the function gives up once more than `milliseconds` have passed.
bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace test
