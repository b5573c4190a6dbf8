// The baseline of a report: the rows a client fetched ("date<TAB>time<TAB>
// temperature" lines on standard input) drawn as one line on an A4 PDF
// page by Qt, with nothing else. Writes the PDF to the file named.
//   mariadb ... -B -N -e "SELECT date,time,temperature ..." | bench_report_draw OUT.pdf

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication application(argc, argv);
    if (argc != 2)
        return 2;
    std::vector<QPointF> points;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString text = QString::fromStdString(line);
        const QStringList fields = text.split(u'\t');
        if (fields.size() != 3)
            continue;
        const QDateTime when =
            QDateTime::fromString(fields[0] + u' ' + fields[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        points.emplace_back(static_cast<double>(when.toSecsSinceEpoch()),
                            QString(fields[2]).replace(u',', u'.').toDouble());
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    if (points.empty())
        return 0;
    const double from = points.front().x();
    const double span = std::max(1.0, points.back().x() - from);
    const QRectF plot(200, 600, 2000, 1000);
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF at(plot.left() + plot.width() * (points[i].x() - from) / span,
                         plot.bottom() - plot.height() * (points[i].y() - 10) / 20);
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    painter.drawPath(path);
    painter.drawText(QPointF(200, 500), QStringLiteral("%1 readings").arg(points.size()));
    return painter.end() ? 0 : 1;
}
