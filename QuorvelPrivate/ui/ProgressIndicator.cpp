/*
 * Draws a faint full ring under a 100-degree arc, and a 50 ms timer advances the arc by 30
 * degrees, one turn every 600 ms. The timer runs only between showEvent and hideEvent.
 */
#include "ui/ProgressIndicator.h"

#include "ui/texts/ShellTexts.h"

#include <QPainter>

ProgressIndicator::ProgressIndicator(int side, QColor colour, QWidget* parent)
    : QWidget(parent), m_side(side), m_colour(std::move(colour))
{
    setFixedSize(side, side);
    setAccessibleName(shellText::inProgress());
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void ProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen width is an eighth of the side, but at least 1.5, and the box is inset by it so the
    // stroke stays inside; a side of 16 gives a width of 2.
    const qreal width = qMax(1.5, m_side / 8.0);
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    QColor faint = m_colour;
    faint.setAlphaF(0.25f);
    painter.setPen(QPen(faint, width));
    painter.drawEllipse(box);
    painter.setPen(QPen(m_colour, width, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and positive values turn counter-clockwise, so
    // the negated angle makes the arc spin clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void ProgressIndicator::showEvent(QShowEvent*)
{
    m_timer.start();
}

void ProgressIndicator::hideEvent(QHideEvent*)
{
    m_timer.stop();
}
