#pragma once

// Runs a task to completion on a nested event loop and returns its result or rethrows its failure.
// QCoro's own waitFor loses a task's exception and then waits forever; tests use this instead.

#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

#include <qcorotask.h>

namespace test {

template <typename T> T waitTask(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(inner);
            else
                result.emplace(co_await std::move(inner));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!finished)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace test
