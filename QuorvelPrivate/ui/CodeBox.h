#pragma once

// The user's own mail code at the bottom of the sidebar, with its copy button.

#include <QWidget>

class QLabel;
class QToolButton;

class CodeBox : public QWidget
{
    Q_OBJECT
public:
    explicit CodeBox(QWidget* parent = nullptr);

    void setCode(const QString& code);
    void setCopied(bool copied);
    QToolButton* copyButton() const { return m_copy; }
    QString shownCode() const;

Q_SIGNALS:
    void copyRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_code;
    QToolButton* m_copy;
};
