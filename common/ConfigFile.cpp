/*
 * Reads a settings file line by line into a map and stops at the first wrong line, returning a
 * message in place of the settings.
 */
#include "ConfigFile.h"

#include <QFile>

std::variant<ConfigSettings, QString> ReadConfigFile(const QString& path, std::map<QString, int>* lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read the configuration file %1").arg(path);
    ConfigSettings settings;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        // Only the first "=" splits, so "a = b=c" gives "b=c". Without one, left(-1) is the whole
        // line, hence the test of equals below.
        const qsizetype equals = line.indexOf(u'=');
        const QString name = line.left(equals).trimmed();
        if (equals < 0 || name.isEmpty())
            return QStringLiteral("%1, line %2: expected \"name = value\", not \"%3\"")
                .arg(path)
                .arg(number)
                .arg(line);
        if (settings.contains(name))
            return QStringLiteral("%1, line %2: \"%3\" is set twice").arg(path).arg(number).arg(name);
        settings[name] = line.mid(equals + 1).trimmed();
        // After an error, lines keeps the entries made so far.
        if (lines != nullptr)
            (*lines)[name] = number;
    }
    return settings;
}
