/*
 * Shows each box from the stack and returns only once it is closed; exec() runs a nested event
 * loop, so timers and other slots still fire meanwhile.
 */
#include "Dialogs.h"

#include "StandardException.h"

#include <QApplication>
#include <QMessageBox>

QtDialogs::QtDialogs(QWidget* parent)
    : m_parent(parent)
{
}

void QtDialogs::MessageBox(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}

void QtDialogs::ShowException(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), ExceptionText(message),
                    QMessageBox::Ok, m_parent);
    box.exec();
}
