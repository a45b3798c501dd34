/*
 * Describes an up-down control, a picture box and menu actions to assistive tools through Qt's
 * accessibility layer. Qt passes an object to the factory, platformAccessible(), which picks the
 * interface by the object's type or class name. The interfaces keep no copy of a value or state:
 * they ask the control or action at each call. An action takes part only once
 * describeActionForAccessibility() has put a description on it, which also installs the factory;
 * the two controls need installAccessibleInterfaces() to have run.
 */
#include "accessibility.h"

#include "picturebox.h"
#include "updownwidget.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {

class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit UpDownAccessible(UpDown *upDown)
        : QAccessibleWidget(upDown, QAccessible::SpinBox)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The two base classes lie at different addresses, so the cast must pick the wanted one
        // before the pointer becomes void.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return QString::number(upDown()->Value());
        return QAccessibleWidget::text(kind);
    }

    // The arrows are its parts; the focus outline drawn over them is not.
    int childCount() const override { return 2; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(upDown()->upArrow());
        if (index == 1)
            return QAccessible::queryAccessibleInterface(upDown()->downArrow());
        return nullptr;
    }
    // The inverse of child(): both must give the up arrow 0 and the down arrow 1. Null or a
    // foreign object gives -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && child->object() == upDown()->upArrow())
            return 0;
        if (child && child->object() == upDown()->downArrow())
            return 1;
        return -1;
    }

    QVariant currentValue() const override { return upDown()->Value(); }
    // The value changes as the user changes it, by the arrows or the keys, each change raising
    // the control's Change; an assistive tool presses the arrows as well.
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant minimumStepSize() const override { return upDown()->Increment(); }

private:
    UpDown *upDown() const { return static_cast<UpDown *>(object()); }
};

// Where an action keeps its description.
constexpr const char *DescriptionProperty = "zarnik1AccessibleDescription";

// An action as an item of the menu that shows it, with the description Qt's items lack.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    explicit MenuItemAccessible(QAction *action)
        : m_action(action)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    // The QPointer turns null when the action is destroyed, so an interface that outlives its
    // action reports itself invalid.
    bool isValid() const override { return m_action; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return menu() ? menu()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void setText(QAccessible::Text, const QString &) override { }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            // The ampersand marks the mnemonic and is not to be read out: "&Open" becomes "Open".
            return QString(m_action->text()).remove(u'&');
        case QAccessible::Description:
            return m_action->property(DescriptionProperty).toString();
        case QAccessible::Accelerator:
            return m_action->shortcut().toString(QKeySequence::NativeText);
        default:
            return QString();
        }
    }

    QRect rect() const override
    {
        const QMenu *shown = menu();
        if (!shown)
            return QRect();
        // The geometry is relative to the menu, but Qt wants screen coordinates: with the menu at
        // (100, 200), an item at (0, 24) is reported at (100, 224), its size unchanged.
        const QRect area = shown->actionGeometry(m_action);
        return QRect(shown->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QMenu *shown = menu();
        // An action that no menu holds counts as invisible, as does one whose menu is closed.
        state.invisible = !shown || !shown->isVisible() || !m_action->isVisible();
        state.disabled = !m_action->isEnabled();
        state.focusable = true;
        state.focused = shown && shown->activeAction() == m_action;
        return state;
    }

    // QAccessibleActionInterface
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && m_action->isEnabled())
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override
    {
        return {m_action->shortcut().toString(QKeySequence::NativeText)};
    }

private:
    // The menu showing the action: a visible one first.
    QMenu *menu() const
    {
        // An action can sit in several menus, and position and focus make sense only for the open
        // one. With none open the last menu found is returned, and null when no menu holds the
        // action.
        QMenu *any = nullptr;
        for (QObject *object : m_action->associatedObjects())
            if (auto *menu = qobject_cast<QMenu *>(object)) {
                if (menu->isVisible())
                    return menu;
                any = menu;
            }
        return any;
    }

    QPointer<QAction> m_action;
};

QAccessibleInterface *platformAccessible(const QString &className, QObject *object)
{
    // Tested by type and property, not by class name. An action without a description falls
    // through to null, which leaves it to Qt's own handling.
    if (auto *action = qobject_cast<QAction *>(object); action && action->property(DescriptionProperty).isValid())
        return new MenuItemAccessible(action);
    // Qt asks again with each base class name, so a class derived from UpDown matches here too,
    // and the cast still holds.
    if (className == QLatin1String("UpDown"))
        return new UpDownAccessible(static_cast<UpDown *>(object));
    if (className == QLatin1String("PictureBox"))
        return new QAccessibleWidget(static_cast<PictureBox *>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

void describeActionForAccessibility(QAction *action, const QString &description)
{
    installAccessibleInterfaces();
    // Even an empty description makes the property valid, and so selects MenuItemAccessible.
    action->setProperty(DescriptionProperty, description);
}

void installAccessibleInterfaces()
{
    // The initialiser of a function's static runs once, so the call made for each described action
    // registers nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(platformAccessible);
        return true;
    }();
    (void)installed;
}
