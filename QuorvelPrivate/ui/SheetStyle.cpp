/*
 * Gives sheet dialogs a shared look. setUp fixes the width and fills the background with the
 * palette's surface colour, styleField gives a line edit its height and rounded face, and present
 * places a sheet over its window.
 */
#include "ui/SheetStyle.h"

#include "ui/PrivatePalette.h"

#include <QDialog>
#include <QLineEdit>

using namespace PrivatePalette;

namespace sheetStyle {

void setUp(QDialog* sheet, int width)
{
    sheet->setFixedWidth(width);
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, surface);
    sheet->setPalette(palette);
    sheet->setSizeGripEnabled(false);
}

void styleField(QLineEdit* field)
{
    field->setMinimumHeight(scaled(26));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: %1; border: 1px solid %2; border-radius: 6px;"
                       " padding: 2px 6px; }"
                       "QLineEdit:focus { border: 1px solid %3; }")
            .arg(css(ink), css(line), css(selectionBorder)));
}

void present(QDialog* sheet, const QWidget* window)
{
    const QRect frame = window->geometry();
    sheet->adjustSize();
    // The sheet is centred on the window's frame horizontally and sits 40 below its top. For
    // example, a 400-wide sheet over a frame centred at x=600 has its left edge moved to x=400.
    sheet->move(frame.center().x() - sheet->width() / 2, frame.top() + 40);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

} // namespace sheetStyle
