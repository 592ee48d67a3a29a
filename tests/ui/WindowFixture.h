#pragma once

// What the window tests share: a real store restored from a vault that the test wrote to its own
// data directory on the test keyring, the real window over it, records made to order, and typing
// that carries any text (QTest::keyClicks cannot send non-ASCII characters).

#include "storage/PrivateState.h"
#include "store/PrivateStore.h"
#include "ui/PrivateView.h"
#include "ui/PrivateWindow.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace test {

// A peer with made-up keys: enough for fingerprints, lists and details.
PrivatePeer samplePeer(char seed);

PrivateMail receivedMail(const QString& subject, const QString& body, double date = 800'000'000);
PrivateMail receivedRequest(PrivateRequestStatus status, const QString& note = {}, double date = 800'000'000);
PrivateMail sentMail(const QString& subject, const QString& body, bool delivered, bool withPeer = true,
                     double date = 800'000'000);
PrivateMail sentRequest(bool delivered, double date = 800'000'000);
PrivateContact contact(char seed, bool verified);

// An enrolled device's document with the given lists (no attestation, so the store never tries to
// reach the peer network).
PrivateState enrolledState(const QString& code = QStringLiteral("123456789"));

// The built-in enrolment settings, present or missing.
StoreConfiguration builtIns(bool present);

struct OpenWindow
{
    QTemporaryDir directory;
    std::unique_ptr<PrivateStore> store;
    std::unique_ptr<PrivateWindow> window;

    PrivateView* view() const { return window->view(); }
};

enum class VaultContent { none, document, garbage };

// Writes the vault (or not, or garbage), makes the store and the window, shows it and waits until
// the store has read the vault.
std::unique_ptr<OpenWindow> openWindow(VaultContent content,
                                       const std::optional<PrivateState>& state = std::nullopt,
                                       StoreConfiguration configuration = builtIns(true),
                                       Timings timings = {});

// Types `text` into `widget` one character (grapheme) at a time as key events carrying the text.
void typeText(QWidget* widget, const QString& text);
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Waits until `condition` holds, processing events; false after `milliseconds`.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000);

} // namespace test
