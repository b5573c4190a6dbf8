/*
 * Loads, creates and uses an Ed25519 private key kept in a PEM file. LoadOrMake creates the file
 * when it is absent and then goes through Load, so a new key passes the same permission and type
 * checks as an old one. Load parses the bytes and hands the key to the private constructor, which
 * derives the public half; after that, signing and naming the chain work from memory. Loading and
 * making report failure as text to show, while Sign returns an empty array.
 */
#include "SealKey.h"

#include "ErrorText.h"
#include "SealChain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The file's bytes, refused where anyone but its owner may read them.
std::variant<QByteArray, QString> ReadPrivate(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a path whose last part is a symbolic link; O_CLOEXEC keeps the descriptor
    // out of programs this one starts.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QStringLiteral("cannot read the seal key %1: %2").arg(path, ErrorText(errno));
    QFile file;
    // Once open succeeds, AutoCloseHandle makes the QFile close fd, so only the failure path
    // closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("cannot read the seal key %1").arg(path);
    }
    struct stat status {};
    // The mode is taken from the open descriptor, not the path, so it belongs to the very file
    // that is read. The mask covers all group and other bits: 0600 passes, 0640 leaves 040 and is
    // refused.
    if (::fstat(fd, &status) != 0 || (status.st_mode & 077) != 0)
        return QStringLiteral("the seal key %1 may be read by others; make it the owner's alone (chmod 600)")
            .arg(path);
    return file.read(64 * 1024);
}

// A new key written to path, which must not exist yet.
std::optional<QString> MakeKey(const QString& path)
{
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                             EVP_PKEY_free);
    const std::unique_ptr<BIO, BioFree> pem(BIO_new(BIO_s_mem()));
    if (!key || !pem ||
        PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QStringLiteral("cannot make a seal key");
    char* data = nullptr;
    // data points into pem's own buffer, so pem must live until the write is done.
    const long size = BIO_get_mem_data(pem.get(), &data);
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes this fail if the file has appeared meanwhile, so an existing key is never
    // overwritten. The mode is given at creation, which leaves no moment when others could open
    // the file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot make the seal key %1: %2").arg(path, ErrorText(errno));
    const bool written = ::write(fd, data, static_cast<std::size_t>(size)) == size && ::fsync(fd) == 0;
    // Saved at once, since close and unlink may change errno before the message is built.
    const int error = errno;
    ::close(fd);
    // A partly written file must go: the next start would find it, skip making a key and fail to
    // load it.
    if (!written) {
        ::unlink(name.constData());
        return QStringLiteral("cannot make the seal key %1: %2").arg(path, ErrorText(error));
    }
    // The file's name is on disk too before anything is signed with it.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace

void SealKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

// Expects an Ed25519 key, which Load has checked; the fixed 32 bytes rest on that.
SealKey::SealKey(std::shared_ptr<evp_pkey_st> key)
    : m_key(std::move(key))
{
    std::size_t size = 32;
    m_public.resize(32);
    EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(m_public.data()), &size);
}

std::variant<SealKey, QString> SealKey::Load(const QString& path)
{
    auto read = ReadPrivate(path);
    if (auto* why = std::get_if<QString>(&read))
        return *why;
    const QByteArray& bytes = std::get<QByteArray>(read);
    const std::unique_ptr<BIO, BioFree> pem(
        BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
    // The deleter travels with the shared_ptr, so copies of a SealKey share one OpenSSL key, freed
    // with the last of them.
    std::shared_ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr), Free{});
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return QStringLiteral("the seal key %1 holds no Ed25519 private key").arg(path);
    return SealKey(std::move(key));
}

std::variant<SealKey, QString> SealKey::LoadOrMake(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        // Its folder too (the journal's, before the journal's first
        // reading), the owner's alone.
        const QString folder = QFileInfo(path).absolutePath();
        // A folder that already exists keeps its permissions. If mkpath fails, MakeKey cannot
        // create the file either, and its message gives the reason.
        if (!QFileInfo::exists(folder))
            QDir().mkpath(folder) &&
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        if (const auto why = MakeKey(path); why && !QFileInfo::exists(path))
            return *why;
        // Made here, or by another program meanwhile: read what is there.
    }
    return Load(path);
}

QByteArray SealKey::Chain() const { return ChainOf(m_public); }

QByteArray SealKey::PublicKeyLine() const { return PublicKeyText(m_public) + ' ' + Chain(); }

QByteArray SealKey::Sign(const QByteArray& message) const
{
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; the whole message is then signed in
    // a single call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1)
        return {};
    QByteArray signature(64, '\0');
    std::size_t size = 64;
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<std::size_t>(message.size())) != 1 ||
        size != 64)
        return {};
    // The 64 raw bytes become 128 hex digits, the length SignatureHolds requires.
    return signature.toHex();
}

QByteArray PublicKeyText(const QByteArray& publicKey) { return "ed25519:" + publicKey.toBase64(); }

std::variant<QByteArray, QString> PublicKeyLineOf(const QString& path)
{
    // Asked before Load so that a missing file gets advice on where a key comes from, not just a
    // system error.
    if (!QFileInfo::exists(path))
        return QStringLiteral("no seal key %1: the program makes it when it starts "
                              "(or give --seal-key FILE)")
            .arg(path);
    const auto key = SealKey::Load(path);
    if (const auto* why = std::get_if<QString>(&key))
        return *why;
    return std::get<SealKey>(key).PublicKeyLine();
}
