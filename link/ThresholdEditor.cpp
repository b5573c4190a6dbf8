/*
 * Checks typed thresholds and turns them into requests on the exchange. WriteThreshold passes a
 * value through CheckAndSend, which parses it, places it in the shared LinkState, checks it there
 * and sends it; a value refused by those checks leads to RequestRead instead. CheckThreshold
 * applies the same rules without touching the link. Both reading and writing leave an outstanding
 * request alone, because a new one would take over its pending flag and its reply would be
 * misread.
 */
#include "ThresholdEditor.h"

#include "Messages.h"

#include <cmath>
#include <optional>

namespace {

const QString kOrderText = QStringLiteral("La température TL doit être\ninférieure à la température TH");

// The captions of one threshold's boxes.
struct Captions {
    Command read;
    Command write;
    QString name;
    QString range;
    QString step;
    QString order;
    QString invalid;
};

const Captions& CaptionsOf(Threshold which)
{
    static const Captions th{Command::ReadTH,
                             Command::WriteTH,
                             QStringLiteral("TH"),
                             QStringLiteral("Erreur 07"),
                             QStringLiteral("Erreur 08"),
                             QStringLiteral("Erreur 09"),
                             QStringLiteral("Erreur 10")};
    static const Captions tl{Command::ReadTL,
                             Command::WriteTL,
                             QStringLiteral("TL"),
                             QStringLiteral("Erreur 11"),
                             QStringLiteral("Erreur 12"),
                             QStringLiteral("Erreur 13"),
                             QStringLiteral("Erreur 14")};
    return which == Threshold::TH ? th : tl;
}

// The range, step and order checks of a value that is a number.
std::optional<ThresholdRejection> Rejection(Threshold which, double value, double th, double tl)
{
    // The checks stop at the first failure, so a value that breaks several rules is reported for
    // range, then step, then order.
    const Captions& captions = CaptionsOf(which);
    if (!WithinDeviceRange(value))
        return ThresholdRejection{
            QStringLiteral("La température %1 doit être comprise\nentre -55 et +125 °C").arg(captions.name),
            captions.range};
    // Doubling makes a valid value whole: 10.5 gives 21 with no remainder, while 10.3 gives 20.6
    // and is refused.
    if (value * 2.0 - std::trunc(value * 2.0) != 0.0)
        return ThresholdRejection{
            QStringLiteral("La température %1 doit être un multiple\nde 0,5 °C").arg(captions.name),
            captions.step};
    // Equal thresholds are refused too, so TH 15 with TL 15 fails.
    if (tl >= th)
        return ThresholdRejection{kOrderText, captions.order};
    return std::nullopt;
}

} // namespace

std::optional<ThresholdRejection> CheckThreshold(Threshold which, const QString& typed, double other,
                                                 const FormatSettings& settings, double* value)
{
    const std::optional<double> number = StrToFloat(typed, settings);
    if (!number)
        return ThresholdRejection{Messages::kInvalidValue, CaptionsOf(which).invalid};
    const bool upper = which == Threshold::TH;
    // The typed number takes its own side of the order check and other takes the opposite one: TL
    // typed as 12 with other 15 is compared as tl 12, th 15.
    if (auto rejection = Rejection(which, *number, upper ? *number : other, upper ? other : *number))
        return rejection;
    // The caller's variable is written only on success and keeps its content after a refusal; null
    // means the number is not wanted.
    if (value != nullptr)
        *value = *number;
    return std::nullopt;
}

ThresholdEditor::ThresholdEditor(RequestExchange& exchange)
    : m_exchange(exchange)
{
}

void ThresholdEditor::RequestReadTH() { RequestRead(Threshold::TH); }
void ThresholdEditor::RequestReadTL() { RequestRead(Threshold::TL); }

void ThresholdEditor::RequestRead(Threshold which)
{
    m_exchange.Timer1().SetEnabled(false);
    // With a request outstanding the read is skipped without a report; the caller has to ask
    // again.
    if (!m_exchange.State().AnyPending())
        m_exchange.SendThermostatRequest(CaptionsOf(which).read);
    m_exchange.Timer1().SetEnabled(true);
}

void ThresholdEditor::WriteThreshold(Threshold which, const QString& typed)
{
    m_exchange.Timer1().SetEnabled(false);
    // A value typed while a request is pending is neither checked nor reported, and only the timer
    // is restarted.
    if (!m_exchange.State().AnyPending()) {
        try {
            if (!CheckAndSend(which, typed))
                return; // the read request has restarted Timer1
        } catch (...) {
            // Any failure whatever its kind, from the write of the new
            // value to an observer's box, reads as a value not sent.
            m_exchange.Report(&ILinkObserver::RequestFailed, which == Threshold::TH
                                                                 ? RequestFailure::WriteTHNotSent
                                                                 : RequestFailure::WriteTLNotSent);
        }
    }
    m_exchange.Timer1().SetEnabled(true);
}

bool ThresholdEditor::CheckAndSend(Threshold which, const QString& typed)
{
    LinkState& state = m_exchange.State();
    double& value = state.Value(which);
    const double old = value;

    const std::optional<double> number = StrToFloat(typed, m_exchange.Settings());
    // Text that is no number leaves the stored threshold as it was, so unlike the refusal below
    // there is nothing to restore and no read to send.
    if (!number) {
        m_exchange.Report(&ILinkObserver::ValueRefused, which,
                          LinkMessage{Messages::kInvalidValue, CaptionsOf(which).invalid});
        return true;
    }
    // Stored before the checks because Rejection takes both thresholds from the state. It also has
    // to be there when the write is acknowledged: ThermostatWatch then reads the value from the
    // state.
    value = *number;

    if (const auto rejection = Rejection(which, value, state.ValueTH, state.ValueTL)) {
        m_exchange.Report(&ILinkObserver::ValueRefused, which, *rejection);
        // The old value goes back before ThresholdKnown is reported, so observers that look at the
        // state find the same number they are told.
        value = old;
        m_exchange.Report(&ILinkObserver::ThresholdKnown, which, old);
        RequestRead(which);
        return false;
    }

    // The range and step checks have passed by now, so the truncation to half degrees loses
    // nothing and the result fits the nine cells.
    CelsiusToBits(state.Bits, value);
    m_exchange.SendThermostatRequest(CaptionsOf(which).write, BytePairFromBits(state.Bits));
    return true;
}
