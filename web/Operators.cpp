/*
 * Keeps operators' names with their password hashes in a map, and moves that map between memory
 * and the users file. Read builds a whole object or gives the reason it could not; Set and Remove
 * change memory alone, so a change lasts only once Write has followed. Set and Check compute their
 * Argon2id hashes under one lock shared by the process, which bounds the memory in use at a time.
 * That lock does not guard the map: Set and Remove must not run beside Check on the same object.
 */
#include "Operators.h"

#include "ThermometerName.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>

#include <array>

namespace {

// libsodium's own set-up, once, before its first use on any thread.
void PrepareSodium()
{
    // A local static is initialised once even when several threads arrive together; the later ones
    // wait for it.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

// The text returned carries its own salt and cost limits, so checking needs nothing else stored,
// and hashing one password twice gives two different texts. Nothing is returned when hashing
// fails, as it does for want of memory.
std::optional<QByteArray> Hash(const QByteArray& password)
{
    PrepareSodium();
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (crypto_pwhash_str_alg(hash.data(), password.constData(),
                              static_cast<unsigned long long>(password.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return QByteArray(hash.data());
}

// The hash an unknown name is checked against: of random bytes, made once.
const QByteArray& UnknownNameHash()
{
    static const QByteArray hash = [] {
        PrepareSodium();
        std::array<unsigned char, 32> password{};
        randombytes_buf(password.data(), password.size());
        return Hash(QByteArray(reinterpret_cast<const char*>(password.data()), password.size())).value_or("");
    }();
    return hash;
}

// A hash this program made: Argon2id, nothing faster.
bool IsArgon2id(const QByteArray& hash) { return hash.startsWith("$argon2id$"); }

// One for all Operators objects, and outside the class, since a mutex member would keep Read from
// returning them by value.
std::mutex& OneCheckAtATime()
{
    static std::mutex checking;
    return checking;
}

} // namespace

std::variant<Operators, QString> Operators::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // Mode 0600 or 0400 passes; 0640 is refused for its group bit.
    if (file.permissions() &
        (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther))
        return QStringLiteral("%1 may be read by others: make it readable by its owner alone (chmod 600)")
            .arg(path);
    // Made now, so the first unknown name takes no longer than a known one.
    (void)UnknownNameHash();
    Operators operators;
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Counts blank and comment lines too, so the number in the message is the one an editor
        // shows.
        ++number;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab = line.indexOf('\t');
        const QString name = QString::fromUtf8(line.left(tab));
        const QByteArray hash = line.mid(tab + 1);
        // Without a tab the two halves mean nothing, so that is tested first. One bad line refuses
        // the whole file.
        if (tab < 0 || NameProblem(name) || !IsArgon2id(hash))
            return QStringLiteral("%1, line %2: not a name and an Argon2id hash, as vorlane-web --add-user "
                                  "writes them")
                .arg(path)
                .arg(number);
        // Where a name stands twice, the later line wins.
        operators.m_hashes[name] = hash;
    }
    return operators;
}

std::optional<QString> Operators::Write(const QString& path) const
{
    // The bytes go to a temporary file that commit puts in place of the old one; until then, and
    // on failure, the old file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    // Set before the first hash is written, so none lies in a file with wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("# The operators who may sign in to vorlane-web: name, then an Argon2id hash.\n"
               "# Kept by vorlane-web --add-user and --remove-user.\n");
    // Lines come out in the map's order of names; comments from the file that was read are not
    // kept.
    for (const auto& [name, hash] : m_hashes)
        file.write(name.toUtf8() + '\t' + hash + '\n');
    // Also reports a write that failed above, which QSaveFile remembers.
    if (!file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> Operators::Set(const QString& name, const QByteArray& password)
{
    if (auto problem = NameProblem(name))
        return problem;
    if (auto problem = PasswordProblem(password))
        return problem;
    const std::lock_guard lock(OneCheckAtATime());
    const auto hash = Hash(password);
    if (!hash)
        return QStringLiteral("the password could not be hashed: too little memory");
    // Reached only with a new hash in hand: after a failure the old password still holds.
    m_hashes[name] = *hash;
    return std::nullopt;
}

bool Operators::Remove(const QString& name) { return m_hashes.erase(name) == 1; }

bool Operators::Check(const QString& name, const QByteArray& password) const
{
    const auto found = m_hashes.find(name);
    const QByteArray& hash = found != m_hashes.end() ? found->second : UnknownNameHash();
    const std::lock_guard lock(OneCheckAtATime());
    const bool matches =
        !hash.isEmpty() && crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                                    static_cast<unsigned long long>(password.size())) == 0;
    // A match against the stand-by hash of an unknown name still counts as no.
    return matches && found != m_hashes.end();
}

std::optional<QString> Operators::NameProblem(const QString& name)
{
    if (auto problem = PlainTextProblem(name, QStringLiteral("the name"), kMostNameCharacters))
        return problem;
    // Read trims each line, so a leading space would not survive the file and the name would come
    // back changed.
    if (name != name.trimmed())
        return QStringLiteral("the name: begins or ends with a space");
    return std::nullopt;
}

std::optional<QString> Operators::PasswordProblem(const QByteArray& password)
{
    // Counted in bytes, both ends included: 8 and 1024 pass, 7 and 1025 do not.
    if (password.size() < kFewestPasswordBytes)
        return QStringLiteral("the password: at least %1 characters").arg(kFewestPasswordBytes);
    if (password.size() > kMostPasswordBytes)
        return QStringLiteral("the password: at most %1 bytes").arg(kMostPasswordBytes);
    return std::nullopt;
}
