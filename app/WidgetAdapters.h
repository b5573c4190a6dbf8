#pragma once

#include "ActivityList.h"
#include "Dialogs.h"
#include "LinkEvents.h"
#include "RegionalText.h"

#include <QLineEdit>
#include <QListWidget>

// Thin bridges from the window's controls to the interfaces link/ and
// store/ work through.

// What the link reports, as the window shows it: message boxes with the
// operator's captions, and the threshold boxes' texts.
class LinkOnForm : public ILinkObserver {
public:
    LinkOnForm(IDialogs& dialogs, QLineEdit& editTH, QLineEdit& editTL, const FormatSettings& settings)
        : m_dialogs(dialogs)
        , m_editTH(editTH)
        , m_editTL(editTL)
        , m_settings(settings)
    {
    }
    void ThresholdKnown(Threshold which, double celsius) override;
    void ThresholdWriteAnswered(Threshold which, bool acknowledged) override;
    void ValueRefused(Threshold which, const LinkMessage& why) override;
    void RequestFailed(RequestFailure failure) override;

private:
    void Show(const LinkMessage& message) { m_dialogs.MessageBox(message.text, message.caption); }

    IDialogs& m_dialogs;
    QLineEdit& m_editTH;
    QLineEdit& m_editTL;
    FormatSettings m_settings;
};

// The activity list keeps the newest lines: past the cap, the oldest
// cycles go whole, so a window left logging for months stays as light
// and as quick as after a week.
class ListBoxLines : public IActivityList {
public:
    // About nine days of five-minute cycles.
    static constexpr int kMostLines = 50000;

    explicit ListBoxLines(QListWidget& list)
        : m_list(list)
    {
    }
    void Append(const QString& line) override;
    // The lines since the last cycle ended are one cycle's.
    void CycleEnded() { m_groups.CycleEnded(); }
    void Clear();

private:
    QListWidget& m_list;
    CycleGroups m_groups;
};
