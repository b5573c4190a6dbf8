#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <variant>

// The operators who may sign in to the page, each with an Argon2id hash of
// their password, as kept in the users file: one "name<TAB>hash" line each,
// readable by its owner alone.
class Operators {
public:
    // The file's operators; why it cannot be read or trusted otherwise.
    [[nodiscard]] static std::variant<Operators, QString> Read(const QString& file);
    // Writes them to the file in one step (a new file put in its place),
    // readable by its owner alone; why not.
    [[nodiscard]] std::optional<QString> Write(const QString& file) const;

    // Sets NAME's password (adds NAME where new); why the name or the
    // password cannot be taken.
    [[nodiscard]] std::optional<QString> Set(const QString& name, const QByteArray& password);
    // False where there is no NAME.
    bool Remove(const QString& name);
    [[nodiscard]] bool Holds(const QString& name) const { return m_hashes.contains(name); }
    [[nodiscard]] bool Empty() const { return m_hashes.empty(); }

    // Whether the password is NAME's. An unknown name is checked against a
    // hash of nothing anyone knows, so the time taken says nothing of
    // whether the name exists; one check at a time, each taking tens of
    // milliseconds and 64 MiB.
    [[nodiscard]] bool Check(const QString& name, const QByteArray& password) const;

    // Why a name cannot be an operator's, or a password a password.
    [[nodiscard]] static std::optional<QString> NameProblem(const QString& name);
    [[nodiscard]] static std::optional<QString> PasswordProblem(const QByteArray& password);

    static constexpr int kMostNameCharacters = 64;
    static constexpr int kFewestPasswordBytes = 8;
    static constexpr int kMostPasswordBytes = 1024;

private:
    std::map<QString, QByteArray> m_hashes;
};
