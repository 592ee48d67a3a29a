#pragma once

// What assistive technology is told beyond Qt's defaults: headings, purely decorative icons that
// it should skip, and buttons that stand for the selected item of a group.

#include <QLabel>
#include <QPushButton>

// A label that is announced as a heading. Headings can show a sender's subject, so they never
// take their text as markup.
class HeadingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit HeadingLabel(const QString& text = {}, QWidget* parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
    }
};

// An icon next to a text that already says everything: hidden from assistive technology.
class DecorativeIcon : public QLabel
{
    Q_OBJECT
public:
    explicit DecorativeIcon(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    void setSymbol(const QString& symbol, const QColor& colour, int pixels);
};

// A button that is one of a group of items, one of which is the selected one.
class SelectableButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SelectableButton(QWidget* parent = nullptr) : QPushButton(parent) {}
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    bool m_selected = false;
};

namespace PrivateAccessibility {
// Registers the interfaces of the classes above; safe to call more than once.
void install();
} // namespace PrivateAccessibility
