/*
 * Checks the signing key's file, the list of trusted public keys and the writer that extends the
 * chain. Each test makes its keys in a temporary folder, then compares what comes back from
 * loading, signing or parsing. Functions that can be refused return either the value or a text
 * with the reason, so the tests look at which of the two they hold and at a telling part of the
 * text.
 */
#include "SealKey.h"
#include "ChainWriter.h"
#include "SealChain.h"
#include "TrustedKeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Loads or makes a key that the test cannot do without. On a refusal the reason is reported first;
// std::get then throws, so the test stops instead of going on without a key.
SealKey Made(const QString& path)
{
    auto key = SealKey::LoadOrMake(path);
    if (const auto* why = std::get_if<QString>(&key))
        ADD_FAILURE() << why->toStdString();
    return std::get<SealKey>(std::move(key));
}

} // namespace

TEST(SealKey, IsMadeOnceOwnerOnlyAndSignsWhatItsPublicHalfVerifies)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("seal.key"));
    const SealKey made = Made(path);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions: read
    // and write for the owner, nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Read again, not made again.
    const SealKey again = Made(path);
    // A second key made in place of the first would have another public half.
    EXPECT_EQ(again.PublicKey(), made.PublicKey());
    EXPECT_EQ(made.Chain().size(), 16);
    EXPECT_TRUE(made.PublicKeyLine().startsWith("ed25519:"));

    // Place 7 needs no chain behind it: signing and checking work on the bytes of the message
    // alone.
    const QByteArray message = CheckpointMessage(made.Chain(), 7, NextHash(ChainStart(), "event start"));
    const QByteArray signature = made.Sign(message);
    EXPECT_TRUE(SignatureHolds(made.PublicKey(), message, signature));
    EXPECT_FALSE(SignatureHolds(made.PublicKey(), message + "x", signature));
    const SealKey other = Made(folder.filePath(QStringLiteral("other.key")));
    EXPECT_FALSE(SignatureHolds(other.PublicKey(), message, signature));
    // The length stays right, but "zz" is not hexadecimal. A signature that cannot be decoded must
    // count as one that does not hold.
    EXPECT_FALSE(SignatureHolds(made.PublicKey(), message, "zz" + signature.mid(2)));
}

TEST(SealKey, RefusesAFileOthersMayReadOrThatHoldsNoKey)
{
    const QTemporaryDir folder;
    const QString open = folder.filePath(QStringLiteral("open.key"));
    (void)Made(open);
    // Lets the group read the file. The key in it is still good, so the permissions alone are the
    // reason for the refusal.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0640), 0);
    const auto refused = SealKey::Load(open);
    ASSERT_TRUE(std::holds_alternative<QString>(refused));
    EXPECT_TRUE(std::get<QString>(refused).contains(QStringLiteral("chmod 600")));

    const QString junk = folder.filePath(QStringLiteral("junk.key"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a key\n");
    // Closing writes out what the file object still buffers, so that Load finds the text on disk.
    file.close();
    // Owner-only, so that the permissions pass and the refusal is about the content.
    ASSERT_EQ(::chmod(QFile::encodeName(junk).constData(), 0600), 0);
    EXPECT_TRUE(std::get<QString>(SealKey::Load(junk)).contains(QStringLiteral("no Ed25519")));
    // Load never makes a key.
    EXPECT_TRUE(std::holds_alternative<QString>(SealKey::Load(folder.filePath(QStringLiteral("none.key")))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("none.key"))));
    // A folder it cannot write: said, nothing made.
    const QString locked = folder.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    // Root may write in spite of the folder's mode, so the refusal can only be expected for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_TRUE(std::get<QString>(SealKey::LoadOrMake(locked + QStringLiteral("/seal.key")))
                        .contains(QStringLiteral("cannot make")));
    }
}

TEST(TrustedKeys, AreReadByTheirChainAndAWrongLineIsNamed)
{
    const QTemporaryDir folder;
    const SealKey key = Made(folder.filePath(QStringLiteral("seal.key")));
    // The comment line and the blank line are skipped, and the words after the key are ignored.
    // The second argument is the name the messages use for the source.
    const auto keys = ParseTrustedKeys("# cold room\n\n" + key.PublicKeyLine() + " logger on cellar\n",
                                       QStringLiteral("keys"));
    ASSERT_TRUE(std::holds_alternative<TrustedKeys>(keys));
    EXPECT_EQ(std::get<TrustedKeys>(keys).at(key.Chain()), key.PublicKey());
    // The key alone, without a comment, is a key too.
    const auto bare = ParseTrustedKeys(PublicKeyText(key.PublicKey()), QStringLiteral("keys"));
    ASSERT_TRUE(std::holds_alternative<TrustedKeys>(bare));
    EXPECT_TRUE(std::get<TrustedKeys>(bare).contains(key.Chain()));

    struct Case {
        QByteArray text;
        const char* says;
    };
    // Lines are counted from 1, and one wrong line refuses the whole text even when a good key
    // stands above it. The last two fail by a hair: 32 bytes with a stray character after the
    // base64, and 31 bytes where an Ed25519 public key has 32.
    const Case cases[] = {
        {"", "holds no public key"},
        {"# only a comment\n", "holds no public key"},
        {key.PublicKeyLine() + "\nssh-ed25519 AAAA\n", "keys line 2: not a public key"},
        {"ed25519:" + QByteArray(32, 'A').toBase64() + "!\n", "line 1"},
        {"ed25519:" + QByteArray(31, 'A').toBase64() + "\n", "line 1"},
    };
    for (const Case& c : cases) {
        const auto refused = ParseTrustedKeys(c.text, QStringLiteral("keys"));
        ASSERT_TRUE(std::holds_alternative<QString>(refused)) << c.text.toStdString();
        EXPECT_TRUE(std::get<QString>(refused).contains(QString::fromLatin1(c.says)))
            << std::get<QString>(refused).toStdString();
    }
}

TEST(ChainWriter, GivesEachItemTheNextPlaceAndSignsTheLast)
{
    const QTemporaryDir folder;
    const SealKey key = Made(folder.filePath(QStringLiteral("seal.key")));
    ChainHead head;
    const ChainItem items[] = {{true, "2026-12-30 01:00:00 4.5", 11}, {false, "logger started", 0}};
    const std::vector<SealRow> rows = ExtendChain(head, key, items);
    // A reading gives two rows, an event one, and the call ends with one checkpoint. The placement
    // carries the record ID in a row of its own and takes no place, so the head moves by two, not
    // three.
    ASSERT_EQ(rows.size(), 4u); // reading, its placement, event, checkpoint
    EXPECT_EQ(head.place, 2);
    EXPECT_EQ(rows[1].kind, "place");
    EXPECT_EQ(rows[1].recordId, 11);
    // The hashed text is the kind, a space and the detail. Each hash takes in the one before it,
    // so the event's hash below depends on the reading too.
    const QByteArray first = NextHash(ChainStart(), "reading 2026-12-30 01:00:00 4.5");
    EXPECT_EQ(rows[0].hash, first);
    EXPECT_EQ(head.hash, NextHash(first, "event logger started"));
    EXPECT_EQ(rows[3].kind, "check");
    EXPECT_TRUE(
        SignatureHolds(key.PublicKey(), CheckpointMessage(key.Chain(), 2, head.hash), rows[3].signature));
    // Nothing to add means no checkpoint either: the head stays where it was and nothing is signed
    // again.
    EXPECT_TRUE(ExtendChain(head, key, {}).empty());
    EXPECT_EQ(head.place, 2);
}
