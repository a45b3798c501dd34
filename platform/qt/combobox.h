#pragma once

#include <QComboBox>

// An editable drop-down list: an edit field above a list of entries.
//
// ListIndex is the position of the entry the edit field holds, or -1 when it holds no entry's
// text. LostFocus is raised when the keyboard focus moves from the list to another control of the
// window; opening the list's own drop-down, or the whole window losing the focus to another
// window, does not count as leaving it.
class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget *parent = nullptr);

    int ListIndex() const;

signals:
    void LostFocus();
    // Raised when the text in the edit field changes.
    void Change();

protected:
    void focusOutEvent(QFocusEvent *event) override;
};
