/*
 * Joins a TComPort to a RequestExchange: arriving byte counts go in, and a FormLike observes the
 * results.
 */
#pragma once

#include "../link/Fakes.h"
#include "ComPortLink.h"
#include "RequestExchange.h"

// The exchange on a real port, with the window's parts faked.
struct PtyLink {
    explicit PtyLink(TComPort& port)
        : adapter(port)
    {
        exchange.AddObserver(form);
        QObject::connect(&port, &TComPort::RxChar, &port,
                         [this](int count) { exchange.BytesArrived(count); });
    }

    // Members initialise in this order: exchange and form take the ones above them.
    ComPortLink adapter;
    FakeTimer timer;
    FakeMessages messages;
    FakeEdit editTH;
    FakeEdit editTL;
    RequestExchange exchange{adapter, timer, FormatSettings{}};
    FormLike form{messages, editTH, editTL, FormatSettings{}};
};
