/*
 * Builds the parts shared by detail panes: the scroll area with its width-capped column,
 * plain-text labels, and a one-pixel divider.
 */
#include "ui/DetailPane.h"

#include "ui/PrivatePalette.h"
#include "ui/ViewPieces.h"

#include <QFrame>
#include <QLabel>

using namespace PrivatePalette;

namespace detailPane {

// The canvas fills the scroll area with the surface colour. The column inside grows up to
// detailMaximumWidth, and the trailing stretch takes any extra width, so the content stays at the
// left. Callers reach the pane through the returned layout's parentWidget.
QVBoxLayout* setUp(QScrollArea* area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* canvas = new QWidget(area);
    canvas->setAutoFillBackground(true);
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Window, surface);
    canvas->setPalette(palette);
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(size::detailMaximumWidth);
    row->addWidget(column, 1);
    row->addStretch(0);
    area->setWidget(canvas);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(17);
    return layout;
}

// Plain-text format means a name or fingerprint is always shown literally, never as markup.
QLabel* text(QWidget* parent, const QFont& font, const QColor& colour, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    setTextColour(label, colour);
    return label;
}

// The rule is drawn by filling its background with the line colour across one fixed pixel of
// height.
QWidget* divider(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, line);
    rule->setPalette(palette);
    return rule;
}

} // namespace detailPane
