/*
 * Gives each test a newly built, exposed window and removes it afterwards; the log is emptied
 * before the window whose dialogs write to it is built.
 */
#include "FormFixture.h"

#include "TComPort.h"

#include <QPushButton>
#include <QTest>

void TForm1Fixture::init()
{
    m_log = {};
    m_form = std::make_unique<TForm1>(std::make_unique<RecordingDialogs>(m_log), nullptr, m_journal.path());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TForm1Fixture::cleanup() { m_form.reset(); }

void TForm1Fixture::OpenOn(const QString& path)
{
    ComPortSettings settings = m_form->ComPort1().Settings();
    settings.port = path;
    m_form->ComPort1().SetSettings(settings);
    QTest::mouseClick(Find<QPushButton>("Button7"), Qt::LeftButton);
}
