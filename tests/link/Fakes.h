#pragma once

#include "LinkEvents.h"
#include "LinkInterfaces.h"
#include "Messages.h"
#include "RegionalText.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

// An in-memory serial line: records what is written, hands out queued
// received bytes, and can be told to refuse writes or reads.
class FakePort : public IPort {
public:
    bool connected = true;
    bool refuseWrites = false;
    bool refuseReads = false;
    std::vector<std::vector<std::uint8_t>> written;
    std::deque<std::uint8_t> received;

    [[nodiscard]] bool Connected() const override { return connected; }
    void Write(const std::uint8_t* buffer, int count) override
    {
        if (refuseWrites)
            throw std::runtime_error("WriteFile function failed (win error code: 5)");
        written.emplace_back(buffer, buffer + count);
    }
    int Read(std::uint8_t* buffer, int count) override
    {
        if (refuseReads)
            throw std::runtime_error("ReadFile function failed (win error code: 5)");
        int n = 0;
        for (; n < count && !received.empty(); ++n) {
            buffer[n] = received.front();
            received.pop_front();
        }
        return n;
    }
    void Arrive(std::vector<std::uint8_t> bytes)
    {
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
};

class FakeTimer : public ITimer {
public:
    bool enabled = false;
    int starts = 0;
    [[nodiscard]] bool Enabled() const override { return enabled; }
    void SetEnabled(bool value) override
    {
        if (value && !enabled)
            ++starts;
        enabled = value;
    }
};

// Records every box; can run a callback while a box is "open", the way a
// reply is handled in the nested loop of a modal box.
class FakeMessages {
public:
    std::vector<std::pair<QString, QString>> shown; // caption, text
    std::function<void()> whileOpen;
    void MessageBox(const QString& text, const QString& caption)
    {
        shown.emplace_back(caption, text);
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
    }
};

struct FakeEdit {
    QString text;
};

// The link's events as the window shows them: boxes and the threshold
// boxes' texts.
class FormLike : public ILinkObserver {
public:
    FormLike(FakeMessages& messages, FakeEdit& editTH, FakeEdit& editTL, FormatSettings settings)
        : m_messages(messages)
        , m_editTH(editTH)
        , m_editTL(editTL)
        , m_settings(settings)
    {
    }
    void ThresholdKnown(Threshold which, double celsius) override
    {
        (which == Threshold::TH ? m_editTH : m_editTL).text = FloatToStr(celsius, m_settings);
    }
    void ThresholdWriteAnswered(Threshold which, bool acknowledged) override
    {
        if (!acknowledged)
            Show(Messages::UnacknowledgedWrite(which));
    }
    void ValueRefused(Threshold, const LinkMessage& why) override { Show(why); }
    void RequestFailed(RequestFailure failure) override { Show(Messages::ForFailure(failure)); }

private:
    void Show(const LinkMessage& message) { m_messages.MessageBox(message.text, message.caption); }

    FakeMessages& m_messages;
    FakeEdit& m_editTH;
    FakeEdit& m_editTL;
    FormatSettings m_settings;
};
