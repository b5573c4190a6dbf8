#include "ThermometerName.h"

#include <QList>

#include <algorithm>

std::optional<QString> NameProblem(const QString& text, const char* what, bool mayBeEmpty)
{
    const QString field = QString::fromLatin1(what);
    if (text.trimmed().isEmpty() && !(mayBeEmpty && text.isEmpty()))
        return QStringLiteral("%1: is empty").arg(field);
    // Counted as people count them: a character beyond the first plane
    // (an emoji) is one.
    if (text.toUcs4().size() > kMostNameCharacters)
        return QStringLiteral("%1: at most %2 characters").arg(field).arg(kMostNameCharacters);
    const auto control = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (control != text.cend())
        return QStringLiteral("%1: holds a control character (U+%2)")
            .arg(field)
            .arg(control->unicode(), 4, 16, QChar(u'0'));
    return std::nullopt;
}
