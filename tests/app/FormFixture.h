#pragma once

#include "RecordingDialogs.h"
#include "Unit1.h"

#include <QObject>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// A fresh window for each test, shown, with its dialogs recorded instead of
// shown and a journal folder of its own.
class TForm1Fixture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    template <typename T> T* Find(const char* name)
    {
        auto* widget = m_form->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            qFatal("no %s", name);
        return widget;
    }
    bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
    // Sets the port's name and presses "Ouvrir Port COM".
    void OpenOn(const QString& path);

    RecordingDialogs::Log m_log;
    QTemporaryDir m_journal;
    std::unique_ptr<TForm1> m_form;
};
