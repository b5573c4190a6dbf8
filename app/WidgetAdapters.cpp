/*
 * Turns link reports into threshold texts or modal boxes, and keeps the list widget in step with
 * its line count.
 */
#include "WidgetAdapters.h"

#include "Messages.h"

void LinkOnForm::ThresholdKnown(Threshold which, double celsius)
{
    (which == Threshold::TH ? m_editTH : m_editTL).setText(FloatToStr(celsius, m_settings));
}

void LinkOnForm::ThresholdWriteAnswered(Threshold which, bool acknowledged)
{
    if (!acknowledged)
        Show(Messages::UnacknowledgedWrite(which));
}

void LinkOnForm::ValueRefused(Threshold /*which*/, const LinkMessage& why) { Show(why); }

void LinkOnForm::RequestFailed(RequestFailure failure) { Show(Messages::ForFailure(failure)); }

void ListBoxLines::Append(const QString& line)
{
    m_list.addItem(line);
    m_groups.Added();
    // Rows go from index 0, the oldest end, since new lines are appended.
    if (const int drop = m_groups.LinesToDrop(kMostLines); drop > 0)
        m_list.model()->removeRows(0, drop);
}

void ListBoxLines::Clear()
{
    // Both empty together, or later drops would count lines already gone.
    m_list.clear();
    m_groups.Clear();
}
