#pragma once

#include "ActivityList.h"
#include "LinkInterfaces.h"
#include "TComPort.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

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

class TimerSwitch : public ITimer {
public:
    explicit TimerSwitch(QTimer& timer) : m_timer(timer) {}
    [[nodiscard]] bool Enabled() const override { return m_timer.isActive(); }
    void SetEnabled(bool enabled) override;

private:
    QTimer& m_timer;
};

class ComPortLink : public IPort {
public:
    explicit ComPortLink(TComPort& port) : m_port(port) {}
    [[nodiscard]] bool Connected() const override { return m_port.Connected(); }
    void Write(const std::uint8_t* buffer, int count) override { m_port.Write(buffer, count); }
    int Read(std::uint8_t* buffer, int count) override { return m_port.Read(buffer, count); }

private:
    TComPort& m_port;
};

class ListBoxLines : public IActivityList {
public:
    explicit ListBoxLines(QListWidget& list) : m_list(list) {}
    void Append(const QString& line) override { m_list.addItem(line); }

private:
    QListWidget& m_list;
};
