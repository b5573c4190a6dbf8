#pragma once

#include "ThresholdEditor.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// The thermostat's thresholds at start, one request at a time: read TH and
// TL; with new values, write them in an order that keeps TL below TH at
// every step, then read both back. Each request waits for its answer at
// most kAnswerWait; nothing else may use the link meanwhile.
class ThresholdSetup : public QObject, private ILinkObserver {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAnswerWait{1500};

    // th and tl, when given, are texts the editor's checks have passed.
    ThresholdSetup(RequestExchange& exchange, std::optional<QString> th, std::optional<QString> tl,
                   QObject* parent = nullptr);
    ~ThresholdSetup() override;
    Q_DISABLE_COPY_MOVE(ThresholdSetup)

    void Start();
    // No further request goes out.
    void Stop();

signals:
    // A request went unanswered ("TH read", "TL write"); the job goes on
    // with the next.
    void Unanswered(const QString& what);
    // The port refused a request: the job has stopped.
    void PortFailed(const QString& message);
    // Every request has had its answer or its wait.
    void Finished();

private:
    struct Step {
        QString what;
        std::function<void()> send;
    };

    void ThresholdKnown(Threshold, double) override { Answered(); }
    void ThresholdWriteAnswered(Threshold, bool) override { Answered(); }
    void RequestFailed(RequestFailure) override { Answered(); }

    [[nodiscard]] Step Read(Threshold which);
    [[nodiscard]] Step Write(Threshold which, const QString& text);
    // Once the device's own thresholds are known: a new TH at or below the
    // old TL goes after TL.
    void PlanWrites();
    void Next();
    void Answered();
    void Advance();
    void NoAnswer();

    RequestExchange& m_exchange;
    ThresholdEditor m_editor;
    std::optional<QString> m_th;
    std::optional<QString> m_tl;
    std::deque<Step> m_steps;
    bool m_writesPlanned = false;
    bool m_awaiting = false; // the front step's request is out
    bool m_stopped = false;
    QTimer m_wait;
};
