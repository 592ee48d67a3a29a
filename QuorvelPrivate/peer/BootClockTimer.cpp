#include "peer/BootClockTimer.h"

#include "common/Failure.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/timerfd.h>
#include <unistd.h>

BootClockTimer::BootClockTimer(std::chrono::milliseconds duration, std::function<void()> fired,
                               QObject* parent)
    : QObject(parent), m_fired(std::move(fired))
{
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        throw PlatformError(PlatformError::Domain::process,
                            std::string("timerfd_create: ") + std::strerror(errno));

    // A zero it_value would disarm the timer: the shortest wait is one nanosecond.
    const auto nanoseconds = std::max<long long>(1, std::chrono::nanoseconds(duration).count());
    itimerspec expiry{};
    expiry.it_value.tv_sec = time_t(nanoseconds / 1'000'000'000);
    expiry.it_value.tv_nsec = long(nanoseconds % 1'000'000'000);
    if (::timerfd_settime(m_fd, 0, &expiry, nullptr) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw PlatformError(PlatformError::Domain::process,
                            std::string("timerfd_settime: ") + std::strerror(error));
    }

    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() {
        m_notifier->setEnabled(false);
        quint64 expirations = 0;
        [[maybe_unused]] const auto n = ::read(m_fd, &expirations, sizeof expirations);
        // Leave the notifier's emission, and run outside our own event handling, so that `fired`
        // may destroy this timer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = QPointer<BootClockTimer>(this)]() {
                if (self)
                    self->expire();
            },
            Qt::QueuedConnection);
    });
}

BootClockTimer::~BootClockTimer()
{
    delete m_notifier; // before its descriptor goes
    ::close(m_fd);
}

void BootClockTimer::expire()
{
    // Taken out first: `fired` may destroy this timer.
    if (auto fired = std::exchange(m_fired, {}))
        fired();
}
