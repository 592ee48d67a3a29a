/*
 * Turns failures into user-facing text; only a QuorvelFailure gives a message.
 */
#include "common/Failure.h"

const char* QuorvelFailure::what() const noexcept
{
    // Built on the first call and cached, because what returns a pointer into it.
    if (m_what.empty())
        m_what = description().toStdString();
    return m_what.c_str();
}

QString failureMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const QuorvelFailure& failure) {
        return failure.description();
    } catch (...) {
        return {};
    }
}
