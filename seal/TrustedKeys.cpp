/*
 * Reads public keys from text into a map from chain name to raw key, giving up at the first line
 * that is not a key. ReadTrustedKeys only fetches the file's text for ParseTrustedKeys.
 */
#include "TrustedKeys.h"

#include "SealChain.h"

#include <QFile>

std::variant<TrustedKeys, QString> ParseTrustedKeys(const QByteArray& text, const QString& source)
{
    TrustedKeys keys;
    int number = 0;
    for (QByteArray line : text.split('\n')) {
        // Counted before blank and comment lines are skipped, so the number reported matches the
        // file.
        ++number;
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        // The 8 is the length of "ed25519:", which is itself checked below.
        const auto decoded =
            QByteArray::fromBase64Encoding(word.mid(8), QByteArray::AbortOnBase64DecodingErrors);
        if (!word.startsWith("ed25519:") || !decoded || decoded.decoded.size() != 32)
            return QStringLiteral(
                       "%1 line %2: not a public key (ed25519:BASE64, as --seal-public-key prints it)")
                .arg(source)
                .arg(number);
        // The name is computed from the key, so whatever follows the space has no effect, and a
        // key listed twice fills one entry.
        keys[ChainOf(decoded.decoded)] = decoded.decoded;
    }
    if (keys.empty())
        return QStringLiteral("%1 holds no public key").arg(source);
    return keys;
}

std::variant<TrustedKeys, QString> ReadTrustedKeys(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the trusted keys %1: %2").arg(path, file.errorString());
    return ParseTrustedKeys(file.read(1024 * 1024), path);
}
