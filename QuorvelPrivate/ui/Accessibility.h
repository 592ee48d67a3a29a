#pragma once

// What assistive technology is told beyond Qt's defaults: headings, purely decorative icons that
// it should skip, and buttons that stand for the selected item of a group.

#include <QLabel>
#include <QPointer>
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

// The keyboard focus made visible: a ring around the focused widget of `root`'s window (around
// the current row when a list has the focus). It shows when the focus arrives from the keyboard
// (Tab, Shift+Tab, a shortcut) and while the keyboard moves it, and hides at the next mouse press,
// so that pointer users see the faces they clicked. One ring per window; it is a child of `root`
// drawn above everything else in it and takes no input.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    // Adds the ring to `root` (once) and returns it.
    static FocusRing* install(QWidget* root);
    static FocusRing* of(const QWidget* root);

    // The widget the ring is drawn around, or null while it is hidden.
    QWidget* target() const { return isVisible() ? m_target.data() : nullptr; }
    // The ring's rectangle in `root`'s coordinates.
    QRect ringRect() const;

    static QColor outerColour();
    static QColor innerColour();
    static constexpr int ringWidth = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusRing(QWidget* root);
    void follow(QWidget* widget);
    void place();

    QWidget* m_root;
    QPointer<QWidget> m_target;
    QList<QMetaObject::Connection> m_targetConnections;
};

namespace PrivateAccessibility {
// Registers the interfaces of the classes above; safe to call more than once.
void install();
} // namespace PrivateAccessibility
