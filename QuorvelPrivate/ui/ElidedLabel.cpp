/*
 * Paints the text on one line in the window text colour, cut at the right with an ellipsis when
 * too wide.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), int(alignment()), shown);
}
