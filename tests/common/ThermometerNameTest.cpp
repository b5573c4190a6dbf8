#include "ThermometerName.h"

#include <gtest/gtest.h>

// What a name may hold: any text people type, up to 80 characters as they
// count them, never a control character.
TEST(ThermometerNameTest, TextUpToEightyCharactersWithoutControls)
{
    struct Case {
        QString text;
        bool mayBeEmpty;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        {QStringLiteral("Chambre froide 1"), false, std::nullopt},
        {QStringLiteral("<b>Cuisine</b> & 'cave'"), false, std::nullopt},
        {QString(80, u'a'), false, std::nullopt},
        {QString(81, u'a'), false, QStringLiteral("name: at most 80 characters")},
        // 80 snowflakes: 160 UTF-16 units, 80 characters.
        {QString::fromUcs4(std::u32string(80, U'\U0001F9CA').data(), 80), false, std::nullopt},
        {QString(), false, QStringLiteral("name: is empty")},
        {QString(), true, std::nullopt},
        {QStringLiteral(" "), true, QStringLiteral("name: is empty")},
        {QStringLiteral("a\tb"), false, QStringLiteral("name: holds a control character (U+0009)")},
        {QStringLiteral("a\u2028b"), false, QStringLiteral("name: holds a control character (U+2028)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameProblem(c.text, "name", c.mayBeEmpty), c.problem) << c.text.toStdString();
}
