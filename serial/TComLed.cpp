/*
 * Draws an indicator that follows port signals and stays lit long enough to be seen. Bind connects
 * the signals to SetLit, which changes m_lit at once but, when the light goes out before
 * m_flashEnd, leaves the repaint to the shared FlashClock. Painting asks Shown, which includes
 * that hold, and takes one of two cached pixmaps; screen readers get m_lit itself.
 */
#include "TComLed.h"

#include "TComPort.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = TComLed::Clock;

constexpr std::chrono::milliseconds kShortestFlash{80};
// Flashes end on this beat, so that the TX and RX flashes of one exchange,
// a few milliseconds apart, go out together.
constexpr std::chrono::milliseconds kFlashBeat{50};

// Rounds the start plus the shortest flash up to a beat. A start at 1010 ms gives 1090, then 1100;
// a start at 1020 gives 1100, already on a beat, and stays there. The flash so lasts from 80 to
// just under 130 ms.
Clock::time_point FlashEnd(Clock::time_point start)
{
    const auto earliest = (start + kShortestFlash).time_since_epoch();
    const auto beats = (earliest + kFlashBeat - Clock::duration{1}) / kFlashBeat;
    return Clock::time_point{std::chrono::duration_cast<Clock::duration>(beats * kFlashBeat)};
}

} // namespace

// Puts out the indicators whose flash has ended. One timer serves them all:
// an idle window then wakes once per exchange for its indicators, not once
// per indicator.
class FlashClock final : public QObject {
public:
    static FlashClock& Shared()
    {
        static QPointer<FlashClock> shared;
        // The application owns the clock. The pointer turns null when the application goes, so a
        // later one gets a new clock.
        if (!shared)
            shared = new FlashClock(QCoreApplication::instance());
        return *shared;
    }

    // A later flash of the same indicator replaces its earlier one.
    void PutOutAt(TComLed& led, Clock::time_point end)
    {
        std::erase_if(m_pending, [&led](const auto& entry) { return entry.first == &led; });
        m_pending.emplace_back(&led, end);
        Schedule();
    }

private:
    explicit FlashClock(QObject* parent)
        : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &FlashClock::PutOutDue);
    }

    void Schedule()
    {
        if (m_pending.empty())
            return;
        const auto next = std::min_element(m_pending.begin(), m_pending.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        // Rounded up, since a timer firing before the end would find Shown still true and nothing
        // to put out. An end already past gives a negative wait, raised to 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next->second - Clock::now());
        m_timer.start(std::max(wait, 0ms));
    }

    void PutOutDue()
    {
        const auto now = Clock::now();
        std::erase_if(m_pending, [now](const auto& entry) {
            if (entry.second > now)
                return false;
            // Null when the indicator was destroyed during its hold; the entry is dropped all the
            // same.
            if (entry.first)
                entry.first->EndFlash();
            return true;
        });
        Schedule();
    }

    QTimer m_timer;
    std::vector<std::pair<QPointer<TComLed>, Clock::time_point>> m_pending;
};

TComLed::TComLed(QWidget* parent)
    : QWidget(parent)
{
}

void TComLed::Bind(TComPort& port, Signal signal)
{
    // The cached faces have the old colour.
    m_litFace = m_darkFace = QPixmap();
    switch (signal) {
    case Signal::Conn:
        m_color = Qt::green;
        m_name = QStringLiteral("Conn");
        connect(&port, &TComPort::ConnectionChanged, this, &TComLed::SetLit);
        break;
    case Signal::Tx:
        m_color = Qt::yellow;
        m_name = QStringLiteral("TX");
        connect(&port, &TComPort::TxStarted, this, [this] { SetLit(true); });
        connect(&port, &TComPort::TxEmpty, this, [this] { SetLit(false); });
        connect(&port, &TComPort::ConnectionChanged, this, [this](bool open) {
            if (!open)
                SetLit(false);
        });
        break;
    case Signal::Rx:
        m_color = Qt::red;
        m_name = QStringLiteral("RX");
        connect(&port, &TComPort::RxStarted, this, [this] { SetLit(true); });
        connect(&port, &TComPort::RxEmpty, this, [this] { SetLit(false); });
        break;
    }
    update();
}

void TComLed::SetLit(bool lit)
{
    // A repeated signal neither extends the flash nor sends screen readers another event.
    if (lit == m_lit)
        return;
    m_lit = lit;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    const auto now = Clock::now();
    if (lit)
        m_flashEnd = FlashEnd(now);
    // Lit at 1010 ms and out at 1013, the flash ends at 1100 and the repaint waits for it. Out at
    // 1150, it repaints now.
    if (!lit && now < m_flashEnd)
        FlashClock::Shared().PutOutAt(*this, m_flashEnd); // still seen lit until then
    else
        update();
}

bool TComLed::Shown() const { return m_lit || Clock::now() < m_flashEnd; }

void TComLed::EndFlash()
{
    // When lit again during the hold, the face on screen is already the right one.
    if (!m_lit)
        update();
}

void TComLed::resizeEvent(QResizeEvent* /*event*/)
{
    // Both faces are sized to the widget; Face draws them again when next asked.
    m_litFace = QPixmap();
    m_darkFace = QPixmap();
}

QPixmap TComLed::Face(bool lit) const
{
    QPixmap& face = lit ? m_litFace : m_darkFace;
    if (!face.isNull())
        return face;
    // The pixmap is made in device pixels to stay sharp on scaled screens, while the drawing below
    // keeps to widget coordinates.
    const qreal ratio = devicePixelRatioF();
    face = QPixmap(size() * ratio);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = lit ? m_color : m_color.darker(400);
    // Leaves 3 pixels at each end of the shorter side: a 20 by 30 widget gets a disc 14 wide at
    // (3, 8).
    const int side = std::min(width(), height()) - 6;
    const QRectF disc((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    QRadialGradient glow(disc.center() - QPointF(side / 5.0, side / 5.0), side / 1.4);
    glow.setColorAt(0.0, lit ? colour.lighter(160) : colour.lighter(130));
    glow.setColorAt(1.0, colour);
    painter.setBrush(glow);
    painter.drawEllipse(disc);
    return face;
}

void TComLed::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, Face(Shown()));
}

namespace {

class TComLedAccessible : public QAccessibleWidget {
public:
    explicit TComLedAccessible(TComLed* led)
        : QAccessibleWidget(led, QAccessible::Indicator)
    {
    }
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<TComLed*>(widget())->Name();
        return QAccessibleWidget::text(t);
    }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // The signal's own state, without the hold that Shown adds.
        state.checked = static_cast<TComLed*>(widget())->Lit();
        return state;
    }
};

// The class name check is what makes the cast valid; null leaves other objects to Qt's other
// factories.
QAccessibleInterface* TComLedFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TComLed") && object != nullptr && object->isWidgetType())
        return new TComLedAccessible(static_cast<TComLed*>(object));
    return nullptr;
}

} // namespace

void InstallTComLedAccessibility()
{
    // Further calls must not register the factory again.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(TComLedFactory); });
}
