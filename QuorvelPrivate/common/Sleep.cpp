/*
 * Waits on a single-shot timer that resolves a Pending, so a cancelled `token` ends the wait
 * through `until`.
 */
#include "common/Sleep.h"

#include "common/Pending.h"

#include <QTimer>

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    Pending<> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [done]() mutable { done.resolve({}); });
    timer.start(duration);
    co_await done.until(token);
}
