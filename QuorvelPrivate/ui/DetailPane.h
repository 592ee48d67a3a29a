#pragma once

// The frame both detail panes share: a scrolling column at the leading edge, at most 660 wide,
// padded by 26, with 17 between its children.

#include <QScrollArea>
#include <QVBoxLayout>

class QLabel;

namespace detailPane {
// Fills `area` with the column and returns its layout.
QVBoxLayout* setUp(QScrollArea* area);
// A label in `style`'s colours for the pane.
QLabel* text(QWidget* parent, const QFont& font, const QColor& colour, bool wrap = true);
QWidget* divider(QWidget* parent);
} // namespace detailPane
