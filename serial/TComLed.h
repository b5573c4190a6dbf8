#pragma once

#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TComPort;

// A round indicator bound to one of the serial component's signals. A flash
// shorter than the eye can see is held lit for a moment.
class TComLed : public QWidget {
    Q_OBJECT

public:
    enum class Signal { Conn, Tx, Rx };

    explicit TComLed(QWidget* parent = nullptr);

    void Bind(TComPort& port, Signal signal);

    [[nodiscard]] bool Lit() const { return m_lit; }
    void SetLit(bool lit);
    [[nodiscard]] QColor Color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] QPixmap Face(bool lit) const;

    bool m_lit = false;
    QColor m_color = Qt::green;
    QTimer m_hold;
    // The two faces, drawn once: the indicators repaint every second.
    mutable QPixmap m_litFace;
    mutable QPixmap m_darkFace;
};
