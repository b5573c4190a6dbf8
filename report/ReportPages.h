#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QPaintDevice;
class QPainter;

// A report's text and boxes laid out on A4 pages before any is drawn, so
// every page can say how many there are. Lengths are millimetres; a line
// that would pass the bottom margin starts the next page.
class ReportPages {
public:
    enum class Style { Title, Heading, Body, Note };

    explicit ReportPages(QPaintDevice& device);

    // One line of text at the left margin, or at `indent`.
    void Line(const QString& text, Style style = Style::Body, double indent = 0);
    // Texts side by side on one line, each starting at its column.
    void Columns(const std::vector<QString>& texts, const std::vector<double>& columns,
                 Style style = Style::Body);
    void Space(double height);
    // A box of its height across the text's width, for the caller to draw
    // in; moved whole to the next page when it does not fit.
    [[nodiscard]] int Box(double height);
    // Starts a new page unless the rest of this one holds `height`.
    void Keep(double height);

    [[nodiscard]] int Count() const { return m_page + 1; }
    // A box's place on its page, in the device's pixels.
    [[nodiscard]] QRectF BoxRect(int box) const;
    [[nodiscard]] int BoxPage(int box) const;
    [[nodiscard]] QFont Font(Style style) const;
    // Draws the texts of one page, with its number at the foot.
    void DrawPage(QPainter& painter, int page) const;

    static constexpr double kWidth = 210;
    static constexpr double kHeight = 297;
    static constexpr double kMargin = 18;

private:
    struct Text {
        int page = 0;
        QPointF at; // the baseline's start
        QString text;
        Style style = Style::Body;
    };
    struct Placed {
        int page = 0;
        QRectF rect;
    };
    [[nodiscard]] double LineHeight(Style style) const;
    [[nodiscard]] double Ascent(Style style) const;

    QPaintDevice& m_device;
    std::vector<Text> m_texts;
    std::vector<Placed> m_boxes;
    int m_page = 0;
    double m_y = kMargin;
};
