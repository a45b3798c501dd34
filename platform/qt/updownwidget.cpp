#include "updownwidget.h"

#include "accessibility.h"
#include "focusoutline.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// Auto-repeat timing of the arrow buttons, in milliseconds.
constexpr int RepeatDelay = 400;
constexpr int RepeatInterval = 60;

QToolButton *arrowButton(Qt::ArrowType arrow, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(RepeatDelay);
    button->setAutoRepeatInterval(RepeatInterval);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

UpDown::UpDown(QWidget *parent)
    : QWidget(parent)
    , m_up(arrowButton(Qt::UpArrow, this))
    , m_down(arrowButton(Qt::DownArrow, this))
{
    installAccessibleInterfaces();
    setFocusPolicy(Qt::StrongFocus);
    // The arrows cover the whole control: the focus outline is drawn over them.
    new FocusOutline(this);
    connect(m_up, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
}

void UpDown::setRange(std::int32_t minimum, std::int32_t maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
}

void UpDown::setIncrement(std::int32_t increment)
{
    m_increment = increment;
}

void UpDown::setValue(std::int32_t value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
}

void UpDown::setBuddy(QLineEdit *buddy)
{
    if (m_buddy)
        disconnect(m_buddy, nullptr, this, nullptr);
    m_buddy = buddy;
    if (m_buddy)
        connect(m_buddy, &QLineEdit::editingFinished, this, &UpDown::takeBuddyText);
}

void UpDown::step(int steps)
{
    // In 64 bits, so that a large increment cannot overflow before the clamp.
    const std::int64_t wanted = std::int64_t(m_value) + std::int64_t(steps) * m_increment;
    change(std::int32_t(std::clamp<std::int64_t>(wanted, m_minimum, m_maximum)));
}

void UpDown::change(std::int32_t value)
{
    if (value == m_value)
        return;
    m_value = value;
    if (m_buddy)
        m_buddy->setText(QString::number(m_value));
    emit Change();
}

void UpDown::takeBuddyText()
{
    // Digits only, with spaces around them at most: no sign, no separators, no exponent.
    const QString text = m_buddy->text().trimmed();
    bool whole = !text.isEmpty() && text.size() <= 10;
    for (const QChar c : text)
        whole = whole && c >= u'0' && c <= u'9';
    const qlonglong typed = whole ? text.toLongLong() : -1;
    if (whole && typed >= m_minimum && typed <= m_maximum)
        change(std::int32_t(typed));
    // Whatever was typed, the box shows the value now: the new one, or the old one again.
    m_buddy->setText(QString::number(m_value));
}

void UpDown::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        step(1);
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        step(-1);
        break;
    case Qt::Key_PageUp:
        step(1);
        break;
    case Qt::Key_Home:
        change(m_minimum);
        break;
    case Qt::Key_End:
        change(m_maximum);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpDown::wheelEvent(QWheelEvent *event)
{
    // One step for every notch (15 degrees, 120 eighths), each its own Change.
    constexpr int Notch = 120;
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / Notch;
    m_wheelRemainder -= steps * Notch;
    for (int i = 0; i < std::abs(steps); ++i)
        step(steps > 0 ? 1 : -1);
    event->accept();
}

void UpDown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int upperHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upperHeight);
    m_down->setGeometry(0, upperHeight, width(), height() - upperHeight);
}
