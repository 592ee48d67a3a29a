#pragma once

#include "common/Cancellation.h"

#include <chrono>

#include <qcorotask.h>

// Waits `duration` on the event loop; raises `Cancelled` at once when `token` is cancelled.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});
