#pragma once

// What the sheets and the enrolment form share: the sheet background and the field faces.

class QDialog;
class QLineEdit;
class QWidget;

namespace sheetStyle {
void setUp(QDialog* sheet, int width);
void styleField(QLineEdit* field);
} // namespace sheetStyle
