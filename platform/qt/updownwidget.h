#pragma once

#include "updown.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

// An up-down control: two arrow buttons, one above the other, that step a whole-number value
// between two bounds. The buttons repeat while held; when the control has the focus the up and
// down arrow keys, PgUp and PgDn and the mouse wheel step it too, and Home and End take it to its
// bounds. Stepping stops at the bounds.
//
// A buddy text box, when set, works with it as one control: it shows the value after every step,
// and a whole number within the bounds typed into it becomes the value when it loses the focus or
// Enter is pressed there; any other text gives way to the value again. Every change of the value
// the user makes raises Change once.
class UpDown : public QWidget, public UpDownControl
{
    Q_OBJECT

public:
    explicit UpDown(QWidget *parent = nullptr);

    void setRange(std::int32_t minimum, std::int32_t maximum);
    void setIncrement(std::int32_t increment);
    void setValue(std::int32_t value);
    void setBuddy(QLineEdit *buddy);

    // The arrow buttons, for their accessible names.
    QToolButton *upArrow() const { return m_up; }
    QToolButton *downArrow() const { return m_down; }

    std::int32_t minimum() const { return m_minimum; }
    std::int32_t maximum() const { return m_maximum; }

    // Moves the value by `steps` increments, as the user does; raises Change when it moved.
    void step(int steps);

    // UpDownControl
    std::int32_t Value() const override { return m_value; }
    std::int32_t Increment() const override { return m_increment; }

signals:
    // Raised after the user has stepped the value.
    void Change();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Makes `value` the value as the user's change: shows it in the buddy and raises Change when
    // it differs from the value before.
    void change(std::int32_t value);
    void takeBuddyText();

    QToolButton *m_up;
    QToolButton *m_down;
    QLineEdit *m_buddy = nullptr;
    std::int32_t m_minimum = 0;
    std::int32_t m_maximum = 10;
    std::int32_t m_increment = 1;
    std::int32_t m_value = 0;
    // Wheel rotation not yet turned into steps, in eighths of a degree.
    int m_wheelRemainder = 0;
};
