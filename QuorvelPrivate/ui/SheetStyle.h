#pragma once

// What the two sheets share: their background and field faces.

class QDialog;
class QLineEdit;
class QWidget;

namespace sheetStyle {
void setUp(QDialog* sheet, int width);
void styleField(QLineEdit* field);
} // namespace sheetStyle
