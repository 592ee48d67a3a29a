#pragma once

// What the sheets and the enrolment form share: the sheet background and the field faces.

class QDialog;
class QLineEdit;
class QWidget;

namespace sheetStyle {
void setUp(QDialog* sheet, int width);
// Sizes `sheet` to its content, centres it near the top of `window` and brings it up, focused.
void present(QDialog* sheet, const QWidget* window);
void styleField(QLineEdit* field);
} // namespace sheetStyle
