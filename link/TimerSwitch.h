#pragma once

#include "LinkInterfaces.h"

#include <QTimer>

// The poll timer as the exchange sees it.
class TimerSwitch : public ITimer {
public:
    explicit TimerSwitch(QTimer& timer)
        : m_timer(timer)
    {
    }
    [[nodiscard]] bool Enabled() const override { return m_timer.isActive(); }
    void SetEnabled(bool enabled) override;

private:
    QTimer& m_timer;
};
