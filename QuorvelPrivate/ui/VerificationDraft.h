#pragma once

// The fingerprint as the user types it into one verification sheet.

#include <QObject>
#include <QString>

class VerificationDraft : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& fingerprint() const { return m_fingerprint; }
    void setFingerprint(const QString& value)
    {
        if (m_fingerprint == value)
            return;
        m_fingerprint = value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QString m_fingerprint;
};
