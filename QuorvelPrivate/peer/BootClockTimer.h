#pragma once

// A one-shot timer on CLOCK_BOOTTIME, which keeps counting while the computer sleeps. Qt's own
// timers use a clock that stops during suspend, so a request sent just before the lid closes would
// otherwise wait its full time-out again after wake-up. A timerfd watched by the event loop.
//
// `fired` runs once, on the main thread, from the event loop (never from inside the notifier), so it
// may destroy the timer. Destroying the timer before it fires cancels it. Main thread only.

#include <QObject>

#include <chrono>
#include <functional>

class QSocketNotifier;

class BootClockTimer final : public QObject
{
    Q_OBJECT

public:
    // Arms at once. Raises PlatformError(process) when the kernel refuses the timer.
    BootClockTimer(std::chrono::milliseconds duration, std::function<void()> fired,
                   QObject* parent = nullptr);
    ~BootClockTimer() override;

private:
    void expire();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_fired;
};
