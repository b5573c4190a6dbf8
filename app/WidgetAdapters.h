#pragma once

#include "ActivityList.h"
#include "ComPortLink.h"
#include "LinkInterfaces.h"
#include "TimerSwitch.h"

#include <QLineEdit>
#include <QListWidget>

// Thin bridges from the window's controls to the interfaces link/ and
// store/ work through.

class LineEditBox : public IEditBox {
public:
    explicit LineEditBox(QLineEdit& edit) : m_edit(edit) {}
    [[nodiscard]] QString Text() const override { return m_edit.text(); }
    void SetText(const QString& text) override { m_edit.setText(text); }

private:
    QLineEdit& m_edit;
};

// The activity list keeps the newest lines: past the cap, the oldest
// cycles go whole, so a window left logging for months stays as light
// and as quick as after a week.
class ListBoxLines : public IActivityList {
public:
    // About nine days of five-minute cycles.
    static constexpr int kMostLines = 50000;

    explicit ListBoxLines(QListWidget& list) : m_list(list) {}
    void Append(const QString& line) override;
    void Clear();

private:
    QListWidget& m_list;
    CycleGroups m_groups;
};
