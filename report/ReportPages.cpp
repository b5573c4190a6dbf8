/*
 * Lays out text and boxes in millimetres, then draws them one page at a time. The methods that add
 * something move a single cursor, made of a page and a height, down the page; Keep alone starts a
 * new page. Items are stored with their page, so Count is final once everything has been added,
 * and DrawPage, which prints it, has to wait until then.
 */
#include "ReportPages.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

namespace {

// Room at the foot of each page for its number.
constexpr double kFooter = 10;

} // namespace

ReportPages::ReportPages(QPaintDevice& device)
    : m_device(device)
{
}

QFont ReportPages::Font(Style style) const
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // No ligatures: "Vérifié" stays six letters for a reader that copies
    // or searches the text.
    font.setStyleStrategy(QFont::PreferNoShaping);
    switch (style) {
    case Style::Title:
        font.setPointSizeF(15);
        font.setBold(true);
        break;
    case Style::Heading:
        font.setPointSizeF(10.5);
        font.setBold(true);
        break;
    case Style::Body: font.setPointSizeF(9); break;
    case Style::Note: font.setPointSizeF(7.5); break;
    }
    return font;
}

double ReportPages::LineHeight(Style style) const
{
    const double pixelsPerMm = m_device.logicalDpiY() / 25.4;
    return QFontMetricsF(Font(style), &m_device).lineSpacing() / pixelsPerMm * 1.15;
}

double ReportPages::Ascent(Style style) const
{
    const double pixelsPerMm = m_device.logicalDpiY() / 25.4;
    return QFontMetricsF(Font(style), &m_device).ascent() / pixelsPerMm;
}

void ReportPages::Keep(double height)
{
    // The text area ends at 297 - 18 - 10 = 269 mm, so a 5 mm line at 265 moves to the next page.
    // The second test leaves a block taller than a page at the top of the current one instead of
    // leaving an empty page behind.
    if (m_y + height > kHeight - kMargin - kFooter && m_y > kMargin) {
        ++m_page;
        m_y = kMargin;
    }
}

void ReportPages::Line(const QString& text, Style style, double indent) { Columns({text}, {indent}, style); }

void ReportPages::Columns(const std::vector<QString>& texts, const std::vector<double>& columns, Style style)
{
    const double height = LineHeight(style);
    Keep(height);
    // Stops at the shorter of the two lists. drawText takes the baseline, hence the ascent added
    // to the line's top.
    for (std::size_t i = 0; i < texts.size() && i < columns.size(); ++i)
        m_texts.push_back({m_page, QPointF(kMargin + columns[i], m_y + Ascent(style)), texts[i], style});
    m_y += height;
}

// Starts no page itself; if the cursor passes the limit, the next Keep does.
void ReportPages::Space(double height) { m_y += height; }

int ReportPages::Box(double height)
{
    Keep(height);
    m_boxes.push_back({m_page, QRectF(kMargin, m_y, kWidth - 2 * kMargin, height)});
    m_y += height;
    // The index stays valid, as boxes are appended and not removed.
    return static_cast<int>(m_boxes.size()) - 1;
}

QRectF ReportPages::BoxRect(int box) const
{
    const double pixelsPerMm = m_device.logicalDpiY() / 25.4;
    const QRectF& mm = m_boxes.at(static_cast<std::size_t>(box)).rect;
    return {mm.topLeft() * pixelsPerMm, mm.size() * pixelsPerMm};
}

int ReportPages::BoxPage(int box) const { return m_boxes.at(static_cast<std::size_t>(box)).page; }

void ReportPages::DrawPage(QPainter& painter, int page) const
{
    // Laid out in millimetres, drawn in the device's pixels: scaling the
    // painter instead would scale the fonts' point sizes too.
    const double pixelsPerMm = m_device.logicalDpiY() / 25.4;
    for (const Text& text : m_texts) {
        if (text.page != page)
            continue;
        painter.setFont(Font(text.style));
        painter.setPen(text.style == Style::Note ? QColor(0x44, 0x44, 0x44) : QColor(Qt::black));
        painter.drawText(text.at * pixelsPerMm, text.text);
    }
    painter.setFont(Font(Style::Note));
    painter.setPen(QColor(0x44, 0x44, 0x44));
    const QRectF foot(kMargin * pixelsPerMm, (kHeight - kMargin - kFooter / 2) * pixelsPerMm,
                      (kWidth - 2 * kMargin) * pixelsPerMm, kFooter / 2 * pixelsPerMm);
    // Pages count from 0 inside and from 1 in print.
    painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("Page %1 sur %2").arg(page + 1).arg(Count()));
}
