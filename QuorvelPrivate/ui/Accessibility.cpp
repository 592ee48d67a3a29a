#include "ui/Accessibility.h"

#include "ui/PrivateIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>

void DecorativeIcon::setSymbol(const QString& symbol, const QColor& colour, int pixels)
{
    setPixmap(PrivateIcons::pixmap(symbol, colour, pixels, devicePixelRatioF()));
    setFixedSize(pixels, pixels);
}

void SelectableButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

namespace {

class HeadingInterface : public QAccessibleWidget
{
public:
    explicit HeadingInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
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
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("HeadingLabel"))
        return new HeadingInterface(widget);
    if (className == QLatin1String("DecorativeIcon"))
        return new DecorativeInterface(widget);
    if (className == QLatin1String("SelectableButton"))
        return new SelectableInterface(widget);
    return nullptr;
}

} // namespace

namespace PrivateAccessibility {
void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}
} // namespace PrivateAccessibility
