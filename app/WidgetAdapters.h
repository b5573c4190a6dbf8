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

class ListBoxLines : public IActivityList {
public:
    explicit ListBoxLines(QListWidget& list) : m_list(list) {}
    void Append(const QString& line) override { m_list.addItem(line); }

private:
    QListWidget& m_list;
};
