#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <chrono>

class TComPort;

// A round indicator bound to one of the serial component's signals. A flash
// shorter than the eye can see is held lit for a moment.
class TComLed : public QWidget {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    enum class Signal { Conn, Tx, Rx };

    explicit TComLed(QWidget* parent = nullptr);

    void Bind(TComPort& port, Signal signal);
    // "Conn", "TX" or "RX": what screen readers announce.
    [[nodiscard]] QString Name() const { return m_name; }

    [[nodiscard]] bool Lit() const { return m_lit; }
    void SetLit(bool lit);
    [[nodiscard]] QColor Color() const { return m_color; }
    // Lit, or still held lit after a short flash: what the operator sees.
    [[nodiscard]] bool Shown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class FlashClock;
    void EndFlash();
    [[nodiscard]] QPixmap Face(bool lit) const;

    bool m_lit = false;
    QColor m_color = Qt::green;
    QString m_name;
    Clock::time_point m_flashEnd{};
    // The two faces, drawn once: the indicators repaint every second.
    mutable QPixmap m_litFace;
    mutable QPixmap m_darkFace;
};

// Screen readers and UI automation read an indicator as a named indicator
// that is checked while lit.
void InstallTComLedAccessibility();
