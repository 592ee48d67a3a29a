#pragma once

// What the user has typed into one compose sheet; made empty when the sheet opens, gone when it
// closes. `changed` fires after every change.

#include <QObject>
#include <QString>

class ComposeDraft : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& code() const { return m_code; }
    const QString& subject() const { return m_subject; }
    const QString& bodyText() const { return m_bodyText; }
    bool isSubmitting() const { return m_isSubmitting; }

    void setCode(const QString& value) { assign(m_code, value); }
    void setSubject(const QString& value) { assign(m_subject, value); }
    void setBodyText(const QString& value) { assign(m_bodyText, value); }
    void setSubmitting(bool value)
    {
        if (m_isSubmitting == value)
            return;
        m_isSubmitting = value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    void assign(QString& field, const QString& value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString m_code;
    QString m_subject;
    QString m_bodyText;
    bool m_isSubmitting = false;
};
