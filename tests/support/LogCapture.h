#pragma once

// Collects what the application logs while it lives: every category is switched on (debug included)
// and every message is kept instead of printed. One at a time; the previous handler and the filter
// rules (from QT_LOGGING_RULES) come back when it goes.

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

namespace test {

class LogCapture
{
public:
    // Keeps the messages of categories whose name starts with `prefix` (all of them by default).
    explicit LogCapture(QString prefix = {}) : m_prefix(std::move(prefix))
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
    }
    ~LogCapture()
    {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages so far, each as "category: text".
    QStringList entries() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_entries;
    }
    // The messages so far, text only.
    QStringList lines() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }

    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        LogCapture* capture = current();
        if (!capture)
            return;
        const QString category = QString::fromUtf8(context.category ? context.category : "default");
        if (!category.startsWith(capture->m_prefix))
            return;
        const QMutexLocker lock(&capture->m_mutex);
        capture->m_entries.append(category + QStringLiteral(": ") + text);
        capture->m_lines.append(text);
    }

    QString m_prefix;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_entries;
    QStringList m_lines;
};

} // namespace test
