#include "TComLed.h"

#include "TComPort.h"

#include <QPainter>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kShortestFlash{80};

} // namespace

TComLed::TComLed(QWidget* parent)
    : QWidget(parent)
{
    m_hold.setSingleShot(true);
    m_hold.setInterval(kShortestFlash);
    connect(&m_hold, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void TComLed::Bind(TComPort& port, Signal signal)
{
    m_litFace = m_darkFace = QPixmap();
    switch (signal) {
    case Signal::Conn:
        m_color = Qt::green;
        connect(&port, &TComPort::ConnectionChanged, this, &TComLed::SetLit);
        break;
    case Signal::Tx:
        m_color = Qt::yellow;
        connect(&port, &TComPort::TxStarted, this, [this] { SetLit(true); });
        connect(&port, &TComPort::TxEmpty, this, [this] { SetLit(false); });
        connect(&port, &TComPort::ConnectionChanged, this, [this](bool open) {
            if (!open)
                SetLit(false);
        });
        break;
    case Signal::Rx:
        m_color = Qt::red;
        connect(&port, &TComPort::RxStarted, this, [this] { SetLit(true); });
        connect(&port, &TComPort::RxEmpty, this, [this] { SetLit(false); });
        break;
    }
    update();
}

void TComLed::SetLit(bool lit)
{
    if (lit == m_lit)
        return;
    if (lit)
        m_hold.start();
    m_lit = lit;
    update();
}

void TComLed::resizeEvent(QResizeEvent* /*event*/)
{
    m_litFace = QPixmap();
    m_darkFace = QPixmap();
}

QPixmap TComLed::Face(bool lit) const
{
    QPixmap& face = lit ? m_litFace : m_darkFace;
    if (!face.isNull())
        return face;
    const qreal ratio = devicePixelRatioF();
    face = QPixmap(size() * ratio);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = lit ? m_color : m_color.darker(400);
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
    painter.drawPixmap(0, 0, Face(m_lit || m_hold.isActive()));
}
