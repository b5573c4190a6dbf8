#pragma once

#include "Dialogs.h"

#include <QStringList>
#include <QTest>

// Records every box instead of showing it. An exception box can be held
// "open" for a while, running the event loop as a modal box would.
class RecordingDialogs : public IDialogs {
public:
    struct Log {
        QStringList messages; // "caption|text"
        QStringList exceptions;
        int exceptionOpenMs = 0;
        int deepestException = 0;
    };

    explicit RecordingDialogs(Log& log)
        : m_log(log)
    {
    }

    void MessageBox(const QString& text, const QString& caption) override
    {
        m_log.messages << caption + u'|' + text;
    }
    void ShowException(const QString& message) override
    {
        m_log.exceptions << message;
        m_depth++;
        m_log.deepestException = std::max(m_log.deepestException, m_depth);
        if (m_log.exceptionOpenMs > 0)
            QTest::qWait(m_log.exceptionOpenMs);
        m_depth--;
    }

private:
    Log& m_log;
    int m_depth = 0;
};
