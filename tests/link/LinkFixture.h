#pragma once

#include "Fakes.h"
#include "RequestExchange.h"
#include "ThresholdEditor.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

// The exchange wired to in-memory peers, with a comma as decimal separator.
class LinkTest : public ::testing::Test {
protected:
    static FormatSettings Comma()
    {
        FormatSettings settings;
        settings.decimalSeparator = u',';
        return settings;
    }

    void Reply(Bytes bytes)
    {
        const int count = static_cast<int>(bytes.size());
        port.Arrive(std::move(bytes));
        exchange.ComPort1RxChar(count);
    }

    LinkState& state() { return exchange.State(); }

    FakePort port;
    FakeTimer timer;
    FakeMessages messages;
    FakeEdit editTH;
    FakeEdit editTL;
    RequestExchange exchange{port, timer, messages, editTH, editTL, Comma()};
    ThresholdEditor thresholds{exchange};
};
