#include "combobox.h"

#include <QFocusEvent>
#include <QLineEdit>

ComboBox::ComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // Typing a text and pressing Enter must not add it to the list.
    setInsertPolicy(QComboBox::NoInsert);
    // Completion would put an entry's text into the edit field as the user types.
    setCompleter(nullptr);
    connect(this, &QComboBox::editTextChanged, this, &ComboBox::Change);
}

int ComboBox::ListIndex() const
{
    return findText(currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void ComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    emit LostFocus();
}
