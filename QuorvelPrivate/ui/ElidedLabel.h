#pragma once

// A one-line plain-text label that cuts its text short with an ellipsis instead of growing.

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr) : ElidedLabel(parent)
    {
        setText(text);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
