#include "updownwidget.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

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
    setFocusPolicy(Qt::StrongFocus);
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
    m_buddy = buddy;
}

void UpDown::step(int steps)
{
    // In 64 bits, so that a large increment cannot overflow before the clamp.
    const std::int64_t wanted = std::int64_t(m_value) + std::int64_t(steps) * m_increment;
    const auto next = std::int32_t(std::clamp<std::int64_t>(wanted, m_minimum, m_maximum));
    if (next == m_value)
        return;
    m_value = next;
    if (m_buddy)
        m_buddy->setText(QString::number(m_value));
    emit Change();
}

void UpDown::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        step(1);
        break;
    case Qt::Key_Down:
        step(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpDown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int upperHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upperHeight);
    m_down->setGeometry(0, upperHeight, width(), height() - upperHeight);
}
