#include "accessibility.h"

#include "picturebox.h"
#include "updownwidget.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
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
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant minimumStepSize() const override { return upDown()->Increment(); }

private:
    UpDown *upDown() const { return static_cast<UpDown *>(object()); }
};

QAccessibleInterface *platformAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("UpDown"))
        return new UpDownAccessible(static_cast<UpDown *>(object));
    if (className == QLatin1String("PictureBox"))
        return new QAccessibleWidget(static_cast<PictureBox *>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(platformAccessible);
        return true;
    }();
    (void)installed;
}
