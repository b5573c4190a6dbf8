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
        exchange.BytesArrived(count);
    }

    LinkState& state() { return exchange.State(); }

    FakePort port;
    FakeTimer timer;
    FakeMessages messages;
    FakeEdit editTH;
    FakeEdit editTL;
    RequestExchange exchange{port, timer, Comma()};
    FormLike form{messages, editTH, editTL, Comma()};
    ThresholdEditor thresholds{exchange};

    LinkTest() { exchange.AddObserver(form); }

    // The window's "Ecriture" buttons: the typed text goes to the editor.
    void WriteTH() { thresholds.WriteThreshold(Threshold::TH, editTH.text); }
    void WriteTL() { thresholds.WriteThreshold(Threshold::TL, editTL.text); }
};
