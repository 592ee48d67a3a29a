#pragma once

// A small spinning arc: "work in progress" without a known end. It animates only while visible.

#include <QColor>
#include <QTimer>
#include <QWidget>

class ProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressIndicator(int side, QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    QColor m_colour;
    int m_angle = 0;
    QTimer m_timer;
};
