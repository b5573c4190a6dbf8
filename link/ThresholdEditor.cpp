#include "ThresholdEditor.h"

#include "Messages.h"

#include <cmath>
#include <optional>

namespace {

constexpr double kLowestCelsius = -55.0;
constexpr double kHighestCelsius = 125.0;

const QString kOrderText =
    QStringLiteral("La température TL doit être\ninférieure à la température TH");

QString RangeText(const QString& name)
{
    return QStringLiteral("La température %1 doit être comprise\nentre -55 et +125 °C").arg(name);
}

QString StepText(const QString& name)
{
    return QStringLiteral("La température %1 doit être un multiple\nde 0,5 °C").arg(name);
}

} // namespace

struct ThresholdEditor::Threshold {
    Command read;
    Command write;
    double LinkState::*value;
    IEditBox& (RequestExchange::*edit)();
    QString rangeText;
    QString stepText;
    QString rangeCaption;
    QString stepCaption;
    QString orderCaption;
    QString invalidCaption;
};

namespace {

const ThresholdEditor::Threshold kTH{Command::ReadTH,
                                     Command::WriteTH,
                                     &LinkState::ValueTH,
                                     &RequestExchange::EditTH,
                                     RangeText(QStringLiteral("TH")),
                                     StepText(QStringLiteral("TH")),
                                     QStringLiteral("Erreur 07"),
                                     QStringLiteral("Erreur 08"),
                                     QStringLiteral("Erreur 09"),
                                     QStringLiteral("Erreur 10")};

const ThresholdEditor::Threshold kTL{Command::ReadTL,
                                     Command::WriteTL,
                                     &LinkState::ValueTL,
                                     &RequestExchange::EditTL,
                                     RangeText(QStringLiteral("TL")),
                                     StepText(QStringLiteral("TL")),
                                     QStringLiteral("Erreur 11"),
                                     QStringLiteral("Erreur 12"),
                                     QStringLiteral("Erreur 13"),
                                     QStringLiteral("Erreur 14")};

// The range, step and order checks of a value that is a number.
std::optional<ThresholdRejection> Rejection(const ThresholdEditor::Threshold& threshold, double value,
                                            double th, double tl)
{
    if (value < kLowestCelsius || value > kHighestCelsius)
        return ThresholdRejection{threshold.rangeText, threshold.rangeCaption};
    if (value * 2.0 - std::trunc(value * 2.0) != 0.0)
        return ThresholdRejection{threshold.stepText, threshold.stepCaption};
    if (tl >= th)
        return ThresholdRejection{kOrderText, threshold.orderCaption};
    return std::nullopt;
}

} // namespace

std::optional<ThresholdRejection> CheckThreshold(bool upper, const QString& typed, double other,
                                                 const FormatSettings& settings, double* value)
{
    const ThresholdEditor::Threshold& threshold = upper ? kTH : kTL;
    const std::optional<double> number = StrToFloat(typed, settings);
    if (!number)
        return ThresholdRejection{Messages::kInvalidValue, threshold.invalidCaption};
    if (auto rejection = Rejection(threshold, *number, upper ? *number : other, upper ? other : *number))
        return rejection;
    if (value != nullptr)
        *value = *number;
    return std::nullopt;
}

ThresholdEditor::ThresholdEditor(RequestExchange& exchange)
    : m_exchange(exchange)
{
}

void ThresholdEditor::RequestReadTH() { RequestRead(kTH); }
void ThresholdEditor::RequestReadTL() { RequestRead(kTL); }
void ThresholdEditor::ButtonWriteTHClick() { Write(kTH); }
void ThresholdEditor::ButtonWriteTLClick() { Write(kTL); }

void ThresholdEditor::RequestRead(const Threshold& threshold)
{
    m_exchange.Timer1().SetEnabled(false);
    if (!m_exchange.State().AnyPending())
        m_exchange.SendThermostatRequest(threshold.read);
    m_exchange.Timer1().SetEnabled(true);
}

void ThresholdEditor::Write(const Threshold& threshold)
{
    m_exchange.Timer1().SetEnabled(false);
    if (!m_exchange.State().AnyPending()) {
        try {
            if (!CheckAndSend(threshold))
                return; // the read request has restarted Timer1
        } catch (...) {
            m_exchange.Messages().MessageBox(Messages::kInvalidValue, threshold.invalidCaption);
        }
    }
    m_exchange.Timer1().SetEnabled(true);
}

bool ThresholdEditor::CheckAndSend(const Threshold& threshold)
{
    LinkState& state = m_exchange.State();
    IEditBox& edit = (m_exchange.*threshold.edit)();
    double& value = state.*threshold.value;
    const double old = value;

    const std::optional<double> typed = StrToFloat(edit.Text(), m_exchange.Settings());
    if (!typed) {
        m_exchange.Messages().MessageBox(Messages::kInvalidValue, threshold.invalidCaption);
        return true;
    }
    value = *typed;

    if (const auto rejection = Rejection(threshold, value, state.ValueTH, state.ValueTL)) {
        m_exchange.Messages().MessageBox(rejection->text, rejection->caption);
        edit.SetText(FloatToStr(old, m_exchange.Settings()));
        value = old;
        RequestRead(threshold);
        return false;
    }

    CelsiusToBits(state.Bits, value);
    m_exchange.SendThermostatRequest(threshold.write, BytePairFromBits(state.Bits));
    return true;
}
