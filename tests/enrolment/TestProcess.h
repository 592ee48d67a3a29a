#pragma once

// A helper process of a test (the TLS test server, the issuer, the CA script): started with its
// standard output read line by line, asked for lines by prefix, and stopped terminate → wait → kill.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

namespace test {

class TestProcess
{
public:
    TestProcess(const QString& program, const QStringList& arguments)
        : m_process(std::make_unique<QProcess>())
    {
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(program, arguments);
    }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    ~TestProcess() { stop(); }

    static QString node() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

    bool started() { return m_process->waitForStarted(5000); }

    // Waits up to `timeoutMs` for the first unconsumed line that starts with `prefix`, consumes
    // it and returns the rest of it; a null string if none came.
    QString take(const QString& prefix, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readLines();
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    const QString rest = m_lines[i].mid(prefix.size());
                    m_lines.removeAt(i);
                    return rest;
                }
            }
            if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
                return {};
            m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
        }
    }

    // The unconsumed lines received so far.
    QStringList lines()
    {
        readLines();
        return m_lines;
    }

    // Runs to the end and returns the standard output's lines (for short commands).
    static QStringList run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        process.waitForFinished(60000);
        if (exitCode)
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    void stop()
    {
        if (m_process->state() == QProcess::NotRunning)
            return;
        m_process->closeWriteChannel();
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }

private:
    void readLines()
    {
        m_buffer += m_process->readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 1);
        }
    }

    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

// The value of a "NAME: VALUE" line of a finished command's output.
inline QString field(const QStringList& lines, const QString& name)
{
    const QString prefix = name + QStringLiteral(": ");
    for (const auto& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace test
