/*
 * Adds an operator to the users file, changes an operator's password or removes one, and returns
 * the status for the process to exit with. Either command loads the file into memory, makes its
 * change there and writes it back only when the steps before have succeeded, so an earlier refusal
 * leaves the file alone. Helpers hand back either a value or the reason there is none, which goes
 * to standard error with status 1; a bad name gives 2.
 */
#include "UserCommands.h"

#include "Operators.h"

#include <QFileInfo>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

namespace {

int Said(const QString& text, int status)
{
    std::fprintf(stderr, "vorlane-web: %s\n", text.toUtf8().constData());
    return status;
}

// One line of standard input, its line end taken off; nothing at its end.
std::optional<QByteArray> InputLine()
{
    std::string line;
    // An int, so that EOF stays distinct from every byte a password may hold.
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    // A last line without a line end still counts; an empty line gives an empty value, not none.
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// The terminal's echo off while a password is typed, back on after.
class Unechoed {
public:
    // m_before must stay declared ahead of m_saved: members are initialised in that order, and
    // tcgetattr fills m_before while m_saved is being set.
    Unechoed()
        : m_saved(tcgetattr(STDIN_FILENO, &m_before) == 0)
    {
        termios quiet = m_before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (m_saved)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~Unechoed()
    {
        if (m_saved)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_before);
        // The Enter that ended the line was not echoed, so the cursor is moved on here.
        std::fputc('\n', stderr);
    }
    Unechoed(const Unechoed&) = delete;
    Unechoed& operator=(const Unechoed&) = delete;

private:
    termios m_before{};
    bool m_saved;
};

std::optional<QByteArray> Asked(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // Lives until InputLine has returned, so echo is off for the whole read.
    const Unechoed quiet;
    return InputLine();
}

// The password: typed twice on a terminal, else the first line of input.
std::variant<QByteArray, QString> NewPassword(const QString& name)
{
    if (isatty(STDIN_FILENO) == 0) {
        const auto line = InputLine();
        if (!line)
            return QStringLiteral("no password on standard input: one line, the password");
        return *line;
    }
    const QByteArray prompt = "Password for " + name.toUtf8() + ": ";
    const auto first = Asked(prompt.constData());
    const auto second = Asked("The same again: ");
    if (!first || !second || *first != *second)
        return QStringLiteral("the two passwords differ: nothing changed");
    return *first;
}

// The operators of the file; none where there is no file yet.
std::variant<Operators, QString> Existing(const QString& file)
{
    if (!QFileInfo::exists(file))
        return Operators();
    return Operators::Read(file);
}

} // namespace

int AddUser(const QString& file, const QString& name)
{
    if (const auto problem = Operators::NameProblem(name))
        return Said(QStringLiteral("--add-user: %1").arg(*problem), 2);
    auto read = Existing(file);
    if (const auto* why = std::get_if<QString>(&read))
        return Said(*why, 1);
    auto& operators = std::get<Operators>(read);
    // Asked before Set, after which the name would be held in both cases.
    const bool known = operators.Holds(name);
    const auto password = NewPassword(name);
    if (const auto* why = std::get_if<QString>(&password))
        return Said(*why, 1);
    if (const auto problem = operators.Set(name, std::get<QByteArray>(password)))
        return Said(*problem + QStringLiteral(": nothing changed"), 1);
    if (const auto why = operators.Write(file))
        return Said(*why, 1);
    return Said(known ? QStringLiteral("changed the password of %1 in %2").arg(name, file)
                      : QStringLiteral("added %1 to %2").arg(name, file),
                0);
}

int RemoveUser(const QString& file, const QString& name)
{
    auto read = Existing(file);
    if (const auto* why = std::get_if<QString>(&read))
        return Said(*why, 1);
    auto& operators = std::get<Operators>(read);
    // With no users file the list is empty, so the command ends here and creates none.
    if (!operators.Remove(name))
        return Said(QStringLiteral("%1 holds no operator named %2").arg(file, name), 1);
    if (const auto why = operators.Write(file))
        return Said(*why, 1);
    return Said(QStringLiteral("removed %1 from %2").arg(name, file), 0);
}
