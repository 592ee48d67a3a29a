/*
 * Implements the accessible interfaces and the focus ring. A factory registered once gives Qt the
 * heading, decorative and selectable interfaces for the matching classes. The ring watches every
 * event in the application through one filter. eventFilter decides whether the ring follows a
 * widget or hides, follow switches the target and its list signals, place sets the geometry and
 * shows it, and paintEvent draws two nested rounded strokes.
 */
#include "ui/Accessibility.h"

#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QScrollBar>

void DecorativeIcon::setSymbol(const QString& symbol, const QColor& colour, int pixels)
{
    // The pixmap is rendered at the device pixel ratio, while the fixed size is in logical pixels,
    // so it stays sharp on high-density screens.
    setPixmap(PrivateIcons::pixmap(symbol, colour, pixels, devicePixelRatioF()));
    setFixedSize(pixels, pixels);
}

void SelectableButton::setSelected(bool selected)
{
    // Nothing is announced when the state is unchanged, so repeated calls raise no extra
    // accessibility events.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Only the "selected" flag is marked as changed; assistive technology then queries
    // SelectableInterface::state for the new value.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

namespace {

constexpr int ringGap = 1; // between the widget's edge and the ring
constexpr int ringRadius = 7;

// A mouse click, a popup or a window activation does not count as keyboard focus.
bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

} // namespace

FocusRing* FocusRing::install(QWidget* root)
{
    // Returning the existing ring keeps one ring per root, however often install is called.
    if (FocusRing* existing = of(root))
        return existing;
    return new FocusRing(root);
}

FocusRing* FocusRing::of(const QWidget* root)
{
    // Only direct children are searched, so a ring installed on a nested widget is not found
    // through an ancestor.
    return root ? root->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QColor FocusRing::outerColour()
{
    return PrivatePalette::white;
}

QColor FocusRing::innerColour()
{
    return PrivatePalette::accent;
}

FocusRing::FocusRing(QWidget* root) : QWidget(root), m_root(root)
{
    setObjectName(QStringLiteral("focus-ring"));
    // The ring passes mouse input through and never takes focus, so it cannot move the focus it
    // tracks; it stays hidden until keyboard focus arrives.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // Focus events carry the reason the focus moved; the application sees them all first.
    qApp->installEventFilter(this);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Focus outside root's widget tree, and on the ring itself, is ignored.
        if (!widget || widget == this || (widget != m_root && !m_root->isAncestorOf(widget)))
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A hidden ring appears only for Tab, Backtab or a shortcut. A visible ring keeps
        // following any focus change except a mouse one; for example, a programmatic setFocus
        // while the ring shows moves it, but a click hides it.
        if (isKeyboardReason(reason) || (isVisible() && reason != Qt::MouseFocusReason))
            follow(widget);
        else
            follow(nullptr);
        break;
    }
    case QEvent::FocusOut:
        // Focus lost to a popup or to another window is temporary, so the ring keeps its target
        // and is in place again when focus returns.
        if (watched == m_target && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
            follow(nullptr);
        break;
    // Any mouse press anywhere in the application hides a visible ring.
    case QEvent::MouseButtonPress:
        if (isVisible())
            follow(nullptr);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // A move, resize or show of the target or of any ancestor shifts where the target sits in
        // root, so the ring is placed again.
        if (watched == m_target ||
            (m_target && watched->isWidgetType() && static_cast<QWidget*>(watched)->isAncestorOf(m_target)))
            place();
        break;
    case QEvent::Hide:
        if (watched == m_target)
            follow(nullptr);
        break;
    default:
        break;
    }
    // Returning false lets every event go on to its receiver unchanged.
    return false;
}

void FocusRing::follow(QWidget* widget)
{
    // The old target's signals are dropped first, so a list that has lost focus no longer moves
    // the ring.
    for (const QMetaObject::Connection& connection : std::as_const(m_targetConnections))
        disconnect(connection);
    m_targetConnections.clear();
    m_target = widget;
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        // The ring sits on the current row, which the arrow keys and scrolling move.
        if (view->selectionModel())
            m_targetConnections << connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                                           &FocusRing::place);
        for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
            m_targetConnections << connect(bar, &QScrollBar::valueChanged, this, &FocusRing::place);
    }
    // Called for a null target too, which hides the ring.
    place();
}

QRect FocusRing::ringRect() const
{
    if (!m_target)
        return {};
    QRect area = m_target->rect();
    if (auto* view = qobject_cast<QAbstractItemView*>(m_target.data())) {
        // With no current index the rectangle is invalid, and the ring then surrounds the whole
        // list.
        const QRect row = view->visualRect(view->currentIndex());
        if (row.isValid())
            area = row.translated(view->viewport()->pos()).intersected(view->rect());
    }
    // 2 + 1 = 3 pixels on each side; a 100×20 target gets a 106×26 ring.
    const int grow = ringWidth + ringGap;
    return QRect(m_target->mapTo(m_root, area.topLeft()), area.size()).adjusted(-grow, -grow, grow, grow);
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    setGeometry(ringRect());
    // Raising on every placement keeps the ring above siblings added to root after it.
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A dark line inside a light one: visible on the white surfaces and on the navy sidebar alike.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(outerColour(), 1));
    painter.drawRoundedRect(outer, ringRadius + 1, ringRadius + 1);
    painter.setPen(QPen(innerColour(), ringWidth));
    // The 2-pixel inner stroke is centred 2 pixels in, so it covers pixels 1 to 3. Together with
    // the outer line it fills the 3-pixel grow exactly, up to the target's edge; its radius is one
    // less than the outer line's.
    painter.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), ringRadius, ringRadius);
}

namespace {

class HeadingInterface : public QAccessibleWidget
{
public:
    explicit HeadingInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        // With no accessible name set, the label's visible text is used as the name.
        if (t == QAccessible::Name && QAccessibleWidget::text(t).isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

class DecorativeInterface : public QAccessibleWidget
{
public:
    explicit DecorativeInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        // Marked invisible so assistive technology skips the widget.
        result.invisible = true;
        return result;
    }
};

class SelectableInterface : public QAccessibleWidget
{
public:
    explicit SelectableInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        result.selectable = true;
        // Read from the button on every query, matching the event sent by setSelected.
        result.selected = static_cast<SelectableButton*>(widget())->isSelected();
        return result;
    }
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return static_cast<QAbstractButton*>(widget())->text();
        return own;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Only the press action is offered, and performing it clicks the button as a user would.
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Returning null leaves the object to other factories and to Qt's own interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("HeadingLabel"))
        return new HeadingInterface(widget);
    // The ring only repeats where the focus is, which assistive technology already tells.
    if (className == QLatin1String("DecorativeIcon") || className == QLatin1String("FocusRing"))
        return new DecorativeInterface(widget);
    if (className == QLatin1String("SelectableButton"))
        return new SelectableInterface(widget);
    return nullptr;
}

} // namespace

namespace PrivateAccessibility {
void install()
{
    // A static flag prevents the factory from being registered more than once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}
} // namespace PrivateAccessibility
