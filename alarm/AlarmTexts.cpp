/*
 * Builds the words of a notice, in French or English as AlarmPlace asks. AlarmTitle makes the
 * one-line summary, AlarmText opens with that title and adds the details, and AlarmJson carries
 * both beside the bare facts. The helpers before them choose the phrases, so a new kind or step
 * needs its wording there. No state is kept between calls. In the JSON the keys and the names of
 * kind and step stay the same in both languages; only the title and text change.
 */
#include "AlarmTexts.h"

#include "WallClock.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Without a default, a compiler that checks switches can point out a kind added without its
// phrase; a value outside the enum gives an empty string.
QString KindText(AlarmKind kind, bool french)
{
    switch (kind) {
    case AlarmKind::High:
        return french ? QStringLiteral("température haute") : QStringLiteral("high temperature");
    case AlarmKind::Low:
        return french ? QStringLiteral("température basse") : QStringLiteral("low temperature");
    case AlarmKind::Silent:
        return french ? QStringLiteral("le thermomètre ne répond plus")
                      : QStringLiteral("thermometer silent");
    case AlarmKind::NotStored:
        return french ? QStringLiteral("aucune mesure enregistrée") : QStringLiteral("no reading stored");
    case AlarmKind::JournalFailing:
        return french ? QStringLiteral("journal des mesures inutilisable")
                      : QStringLiteral("journal failing");
    case AlarmKind::TableDamaged:
        return french ? QStringLiteral("table des mesures endommagée")
                      : QStringLiteral("record table damaged");
    }
    return {};
}

// Only the steps with a wording of their own are listed; Raised and the rest read as a plain
// alarm.
QString StepText(AlarmStep step, bool french)
{
    switch (step) {
    case AlarmStep::Repeated:
        return french ? QStringLiteral("Rappel : alarme") : QStringLiteral("Reminder: alarm");
    case AlarmStep::Escalated:
        return french ? QStringLiteral("Escalade : alarme") : QStringLiteral("Escalation: alarm");
    case AlarmStep::Cleared:
        return french ? QStringLiteral("Fin d'alarme") : QStringLiteral("Cleared: alarm");
    default: return french ? QStringLiteral("Alarme") : QStringLiteral("Alarm");
    }
}

bool IsTemperature(AlarmKind kind) { return kind == AlarmKind::High || kind == AlarmKind::Low; }

QString Where(const AlarmPlace& where) { return where.name.isEmpty() ? where.table : where.name; }

QString Values(const AlarmEvent& event)
{
    const QString value = event.value.isEmpty() ? QStringLiteral("?") : event.value;
    return QStringLiteral("%1 °C (TH %2 °C, TL %3 °C)").arg(value, event.th, event.tl);
}

} // namespace

QString AlarmTitle(const AlarmNotice& notice, const AlarmPlace& where)
{
    const AlarmEvent& event = notice.event;
    // The last two strings go in together, so a "%" and digit in a thermometer's name are not
    // taken for a placeholder.
    QString title = QStringLiteral("%1 %2 : %3 — %4")
                        .arg(StepText(event.step, where.french))
                        .arg(event.alarm)
                        .arg(KindText(event.kind, where.french), Where(where));
    // The pattern has the French space before the colon; English takes it out.
    if (!where.french)
        title.replace(QStringLiteral(" : "), QStringLiteral(": "));
    // Only the threshold that was crossed is named: High with value 9.5 and TH 8.0 adds " (9.5 °C,
    // TH 8.0 °C)", while Low names TL. Without a value the tail is left off.
    if (IsTemperature(event.kind) && !event.value.isEmpty())
        title +=
            QStringLiteral(" (%1 °C, %2 %3 °C)")
                .arg(event.value, event.kind == AlarmKind::High ? QStringLiteral("TH") : QStringLiteral("TL"),
                     event.kind == AlarmKind::High ? event.th : event.tl);
    return title;
}

QString AlarmText(const AlarmNotice& notice, const AlarmPlace& where)
{
    const AlarmEvent& event = notice.event;
    const bool fr = where.french;
    QStringList lines{AlarmTitle(notice, where), QString()};
    // With a name and a place this reads "name, table T (place)"; without a name the table stands
    // in its stead.
    QString thermometer =
        where.name.isEmpty() ? where.table : QStringLiteral("%1, table %2").arg(where.name, where.table);
    if (!where.place.isEmpty())
        thermometer += QStringLiteral(" (%1)").arg(where.place);
    lines << (fr ? QStringLiteral("Thermomètre : %1, sur %2") : QStringLiteral("Thermometer: %1, on %2"))
                 .arg(thermometer, where.host);
    lines << (fr ? QStringLiteral("Depuis : %1") : QStringLiteral("Since: %1"))
                 .arg(IsoTimeWithOffset(notice.since.toLocalTime()));
    // A temperature alarm keeps its line even without a value, as Values then writes "?" beside
    // both thresholds; for the other kinds an empty value drops the line.
    if (IsTemperature(event.kind))
        lines << (fr ? QStringLiteral("Valeur : %1") : QStringLiteral("Value: %1")).arg(Values(event));
    else if (!event.value.isEmpty())
        lines << (fr ? QStringLiteral("Détail : %1") : QStringLiteral("Detail: %1")).arg(event.value);
    lines << QString();
    if (event.step == AlarmStep::Cleared) {
        lines << (fr ? QStringLiteral("La condition a cessé à %1.")
                     : QStringLiteral("The condition ended at %1."))
                     .arg(IsoTimeWithOffset(event.at.toLocalTime()));
        lines << (fr ? QStringLiteral("L'alarme reste ouverte jusqu'à son acquittement.")
                     : QStringLiteral("The alarm stays open until it is acknowledged."));
    }
    lines << (fr ? QStringLiteral("Pour acquitter (nom et commentaire requis) :")
                 : QStringLiteral("To acknowledge (a name and a comment are required):"));
    // The number is filled in so that the command can be copied; the reader replaces the name and
    // the text.
    lines << QStringLiteral("  vorlane-logger --acknowledge %1 --by %2 --comment %3")
                 .arg(event.alarm)
                 .arg(fr ? QStringLiteral("NOM") : QStringLiteral("NAME"),
                      fr ? QStringLiteral("\"TEXTE\"") : QStringLiteral("\"TEXT\""));
    lines << (fr ? QStringLiteral("ou sur la page des mesures.")
                 : QStringLiteral("or on the readings' page."));
    return lines.join(u'\n') + u'\n';
}

QByteArray AlarmJson(const AlarmNotice& notice, const AlarmPlace& where)
{
    const AlarmEvent& event = notice.event;
    const QString text = AlarmText(notice, where);
    // The cast matters where std::int64_t is long, as on 64-bit Linux: QJsonValue has no
    // constructor for long, and the choice among the others would be ambiguous.
    QJsonObject object{
        {QStringLiteral("alarm"), static_cast<qint64>(event.alarm)},
        {QStringLiteral("kind"), AlarmKindName(event.kind)},
        {QStringLiteral("event"), AlarmStepName(event.step)},
        {QStringLiteral("since"), IsoTimeWithOffset(notice.since.toLocalTime())},
        {QStringLiteral("at"), IsoTimeWithOffset(event.at.toLocalTime())},
        {QStringLiteral("table"), where.table},
        {QStringLiteral("host"), where.host},
        {QStringLiteral("title"), AlarmTitle(notice, where)},
        {QStringLiteral("message"), text},
        {QStringLiteral("text"), text},
    };
    // Empty facts are written as null instead of being left out, so a receiver finds the same keys
    // in every object.
    const auto optional = [&object](const char* key, const QString& value) {
        object.insert(QString::fromLatin1(key), value.isEmpty() ? QJsonValue() : QJsonValue(value));
    };
    optional("value", event.value);
    optional("th", event.th);
    optional("tl", event.tl);
    optional("name", where.name);
    optional("place", where.place);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
