// Waits and cancellation: the primitives every asynchronous operation is built on.
#include "common/Failure.h"
#include "common/Pending.h"
#include "common/Sleep.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "support/TaskWait.h"

#include <qcorotask.h>

using namespace std::chrono_literals;

namespace {
// The description of a Failure carrying this error is the text given by message(SampleError), as
// failureReachesTheWaiter checks.
enum class SampleError { one };
QString message(SampleError)
{
    return QStringLiteral("Örnek hata.");
}
} // namespace

class TestWaits : public QObject
{
    Q_OBJECT

    // Arguments, not lambda captures: a stored coroutine outlives the lambda that made it.
    static QCoro::Task<int> awaitAndMark(Pending<int> pending, bool* resumed)
    {
        // The Pending is taken by value. The test resolves its own copy afterwards and this await
        // still gets 3, so copies share one settlement.
        const int value = co_await pending;
        *resumed = true;
        co_return value;
    }

private Q_SLOTS:
    void resolvedBeforeWaitIsReturnedAtOnce()
    {
        Pending<int> pending;
        pending.resolve(7);
        // The first settlement wins, so the wait gives 7.
        pending.resolve(8); // a second settlement is ignored
        QCOMPARE(test::waitTask([&]() -> QCoro::Task<int> { co_return co_await pending; }()), 7);
    }

    // resolve only schedules the waiter. The task resumes when waitTask runs the event loop, so
    // `resumed` is still false right after resolve.
    void resumesFromTheEventLoopNotFromResolve()
    {
        Pending<int> pending;
        bool resumed = false;
        auto task = awaitAndMark(pending, &resumed);
        pending.resolve(3);
        QVERIFY(!resumed); // the settling code is never re-entered
        QCOMPARE(test::waitTask(std::move(task)), 3);
        QVERIFY(resumed);
    }

    void failureReachesTheWaiter()
    {
        Pending<int> pending;
        // The failure is delivered from a zero-delay timer, so it arrives while waitTask is
        // already waiting. The lambda is mutable because fail is called on its copy.
        QTimer::singleShot(0, [pending]() mutable { pending.fail(Failure{SampleError::one}); });
        try {
            test::waitTask([&]() -> QCoro::Task<int> { co_return co_await pending; }());
            QFAIL("no failure");
        } catch (const Failure<SampleError>& failure) {
            QCOMPARE(failure.description(), QStringLiteral("Örnek hata."));
            // failureMessage recovers the same text from an exception_ptr.
            QCOMPARE(failureMessage(std::make_exception_ptr(failure)), QStringLiteral("Örnek hata."));
        }
    }

    // A null QString, not merely an empty one, marks errors with no user-facing message.
    void platformErrorsAndCancellationHaveNoMessage()
    {
        QVERIFY(failureMessage(std::make_exception_ptr(PlatformError(PlatformError::Domain::json, "x")))
                    .isNull());
        QVERIFY(failureMessage(std::make_exception_ptr(Cancelled{})).isNull());
    }

    // A 10 s sleep is cancelled after 10 ms. Finishing well under 5 s shows that the cancellation
    // ends the wait rather than waiting the sleep out.
    void cancellationInterruptsAWait()
    {
        CancellationToken token;
        QTimer::singleShot(10, [token]() mutable { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::waitTask(sleepFor(10s, token)));
        QVERIFY(clock.elapsed() < 5000);
    }

    // Cancelling twice is harmless. The pending is already resolved, yet until() on a cancelled
    // token still throws Cancelled, so the token is checked first.
    void alreadyCancelledTokenFailsBeforeWaiting()
    {
        CancellationToken token;
        token.cancel();
        token.cancel();
        Pending<int> pending;
        pending.resolve(1);
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::waitTask(pending.until(token)));
    }

    void sleepEndsNormallyWithoutCancellation()
    {
        test::waitTask(sleepFor(1ms));
        CancellationToken token;
        test::waitTask(sleepFor(1ms, token));
        token.cancel(); // after the wait: nothing happens, the subscription is gone
    }
};

QTEST_GUILESS_MAIN(TestWaits)
#include "tst_waits.moc"
