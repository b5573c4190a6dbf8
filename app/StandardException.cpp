/*
 * Derives the title and the error text by plain string rules, with no dialog involved.
 */
#include "StandardException.h"

#include <QFileInfo>

QString ApplicationTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const auto dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.front() + name.mid(1).toLower();
    return name;
}

QString ExceptionText(const QString& message)
{
    // The empty test comes first because back() needs at least one character.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}
