#pragma once

#include "AlarmBook.h"
#include "SmtpMail.h"

#include <QByteArray>
#include <QString>

// Where an alarm is, for the people told of it.
struct AlarmPlace {
    QString table;
    QString name = {};
    QString place = {};
    // The machine the logger runs on.
    QString host = {};
    // In French, else English.
    bool french = false;
};

// "Alarme 12 : température haute — Chambre froide 1 (9.5 °C, TH 8.0 °C)".
[[nodiscard]] QString AlarmTitle(const AlarmNotice& notice, const AlarmPlace& where);
// What, where, since when, the value, TH and TL, and how to acknowledge.
[[nodiscard]] QString AlarmText(const AlarmNotice& notice, const AlarmPlace& where);
// One JSON object: the facts by name, and the title and text above as
// "title", "message" and "text", which ntfy, Gotify and chat bridges show.
[[nodiscard]] QByteArray AlarmJson(const AlarmNotice& notice, const AlarmPlace& where);
