/*
 * Runs a queue of requests to the device one at a time. Next sends the front step; an observer
 * callback or the timer then ends the wait, and Advance drops that step and comes back to Next
 * through the event loop. m_awaiting lets only the first of answer and time-out count. Start fills
 * the queue with the reads, and PlanWrites adds the writes once these are done.
 */
#include "ThresholdSetup.h"

ThresholdSetup::ThresholdSetup(RequestExchange& exchange, std::optional<QString> th,
                               std::optional<QString> tl, QObject* parent)
    : QObject(parent)
    , m_exchange(exchange)
    , m_editor(exchange)
    , m_th(std::move(th))
    , m_tl(std::move(tl))
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(kAnswerWait);
    connect(&m_wait, &QTimer::timeout, this, &ThresholdSetup::NoAnswer);
    m_exchange.AddObserver(*this);
}

ThresholdSetup::~ThresholdSetup() { m_exchange.RemoveObserver(*this); }

void ThresholdSetup::Start()
{
    m_stopped = false;
    m_steps = {Read(Threshold::TH), Read(Threshold::TL)};
    // With nothing to write the plan counts as made, so the job ends after the two reads.
    m_writesPlanned = !m_th && !m_tl;
    Next();
}

ThresholdSetup::Step ThresholdSetup::Read(Threshold which)
{
    return {which == Threshold::TH ? QStringLiteral("TH read") : QStringLiteral("TL read"),
            [this, which] { m_editor.RequestRead(which); }};
}

ThresholdSetup::Step ThresholdSetup::Write(Threshold which, const QString& text)
{
    return {which == Threshold::TH ? QStringLiteral("TH write") : QStringLiteral("TL write"),
            [this, which, text] { m_editor.WriteThreshold(which, text); }};
}

void ThresholdSetup::PlanWrites()
{
    m_writesPlanned = true;
    const LinkState& state = m_exchange.State();
    const double newTH =
        m_th ? StrToFloat(*m_th, m_exchange.Settings()).value_or(state.ValueTH) : state.ValueTH;
    // Say the device holds TH 30 and TL 25. For new TH 20 and TL 15, 20 <= 25 puts TL first. For
    // new TH 40 and TL 35, TH goes first, as TL 35 would pass the old TH 30.
    const bool tlFirst = m_tl && newTH <= state.ValueTL;
    if (m_th)
        m_steps.push_back(Write(Threshold::TH, *m_th));
    if (m_tl) {
        if (tlFirst)
            m_steps.push_front(Write(Threshold::TL, *m_tl));
        else
            m_steps.push_back(Write(Threshold::TL, *m_tl));
    }
    m_steps.push_back(Read(Threshold::TH));
    m_steps.push_back(Read(Threshold::TL));
}

void ThresholdSetup::Next()
{
    if (m_steps.empty() && !m_writesPlanned)
        PlanWrites();
    if (m_steps.empty()) {
        emit Finished();
        return;
    }
    try {
        m_steps.front().send();
    } catch (const PortError& error) {
        // Finished does not follow: PortFailed ends the job.
        m_steps.clear();
        emit PortFailed(QString::fromUtf8(error.what()));
        return;
    }
    // A value the editor refused sends nothing, unless it asked the device
    // for its own value instead: then that answer is awaited.
    if (m_exchange.State().AnyPending()) {
        m_awaiting = true;
        m_wait.start();
    } else {
        Advance();
    }
}

void ThresholdSetup::Stop()
{
    m_steps.clear();
    m_awaiting = false;
    m_stopped = true;
    m_wait.stop();
}

void ThresholdSetup::Answered()
{
    if (!m_awaiting)
        return;
    m_awaiting = false;
    m_wait.stop();
    Advance();
}

void ThresholdSetup::Advance()
{
    // A slot of Unanswered may have called Stop, which empties the queue.
    if (!m_steps.empty())
        m_steps.pop_front();
    // Not from inside the exchange's own handling of a reply.
    QTimer::singleShot(0, this, [this] {
        // Stop may have come while this call was queued.
        if (m_stopped)
            return;
        if (!m_steps.empty() || !m_writesPlanned)
            Next();
        else
            emit Finished();
    });
}

void ThresholdSetup::NoAnswer()
{
    if (!m_awaiting)
        return;
    // Cleared before ClearPending, so that a callback during it cannot advance the queue a second
    // time.
    m_awaiting = false;
    const QString what = m_steps.front().what;
    m_exchange.ClearPending();
    emit Unanswered(what);
    Advance();
}
