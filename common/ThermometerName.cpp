/*
 * Checks text a person typed before it is kept, giving back a one-line reason on refusal and
 * nothing on acceptance; names and places go through the general check with their own length
 * limit.
 */
#include "ThermometerName.h"

#include <QList>

#include <algorithm>

std::optional<QString> NameProblem(const QString& text, const char* what, bool mayBeEmpty)
{
    return PlainTextProblem(text, QString::fromLatin1(what), kMostNameCharacters, mayBeEmpty);
}

std::optional<QString> PlainTextProblem(const QString& text, const QString& field, int mostCharacters,
                                        bool mayBeEmpty)
{
    // Blanks alone are refused even where empty text is allowed: with mayBeEmpty, "" passes and "
    // " does not.
    if (text.trimmed().isEmpty() && !(mayBeEmpty && text.isEmpty()))
        return QStringLiteral("%1: is empty").arg(field);
    // Counted as people count them: a character beyond the first plane
    // (an emoji) is one.
    if (text.toUcs4().size() > mostCharacters)
        return QStringLiteral("%1: at most %2 characters").arg(field).arg(mostCharacters);
    const auto control = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    // Reports the first one found; a tab reads U+0009.
    if (control != text.cend())
        return QStringLiteral("%1: holds a control character (U+%2)")
            .arg(field)
            .arg(control->unicode(), 4, 16, QChar(u'0'));
    return std::nullopt;
}
