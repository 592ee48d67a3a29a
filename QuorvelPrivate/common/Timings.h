#pragma once

// Every period and time-out of the application in one value. The defaults are the product's;
// tests pass shorter ones through constructors (never through the environment).

#include <chrono>

struct Timings
{
    using ms = std::chrono::milliseconds;

    ms peerRequest{40'000};     // one request to the peer sidecar
    ms storeCycle{20'000};      // the store's background cycle
    ms retry{40'000};           // an outbox entry that failed waits this long
    ms httpsInactivity{20'000}; // enrolment: no data for this long fails
    ms httpsTotal{25'000};      // enrolment: the whole exchange
    ms copyCheckmark{1'800};    // the window's "copied" checkmark
};
