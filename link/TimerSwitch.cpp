#include "TimerSwitch.h"

void TimerSwitch::SetEnabled(bool enabled)
{
    // Enabling a stopped timer starts a full interval; enabling a running
    // one leaves its interval alone.
    if (enabled && !m_timer.isActive())
        m_timer.start();
    else if (!enabled)
        m_timer.stop();
}
