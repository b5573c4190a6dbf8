#pragma once

#include "LinkEvents.h"

#include <QString>

// The thermometer link's message box captions and texts, as the operator
// sees them.
namespace Messages {

inline const QString kReceptionError = QStringLiteral("Erreur de réception !");
inline const QString kInvalidValue = QStringLiteral("Valeur non valide !");

inline const QString kCaptionWriteTHAck = QStringLiteral("Erreur 04");
inline const QString kCaptionWriteTLAck = QStringLiteral("Erreur 05");
inline const QString kCaptionReplyFailed = QStringLiteral("Erreur 06");

// The box for a write the device did not acknowledge.
[[nodiscard]] inline LinkMessage UnacknowledgedWrite(Threshold which)
{
    return {kReceptionError, which == Threshold::TH ? kCaptionWriteTHAck : kCaptionWriteTLAck};
}

// The box for a request that failed.
[[nodiscard]] inline LinkMessage ForFailure(RequestFailure failure)
{
    switch (failure) {
    case RequestFailure::WriteTHNotSent: return {kInvalidValue, QStringLiteral("Erreur 10")};
    case RequestFailure::WriteTLNotSent: return {kInvalidValue, QStringLiteral("Erreur 14")};
    case RequestFailure::ReplyUnreadable: break;
    }
    return {kReceptionError, kCaptionReplyFailed};
}

} // namespace Messages
