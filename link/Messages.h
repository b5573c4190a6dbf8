#pragma once

#include <QString>

// The thermometer link's message box captions and texts, as the operator
// sees them.
namespace Messages {

inline const QString kReceptionError = QStringLiteral("Erreur de réception !");
inline const QString kInvalidValue = QStringLiteral("Valeur non valide !");

inline const QString kCaptionWriteTHAck = QStringLiteral("Erreur 04");
inline const QString kCaptionWriteTLAck = QStringLiteral("Erreur 05");
inline const QString kCaptionReplyFailed = QStringLiteral("Erreur 06");

} // namespace Messages
