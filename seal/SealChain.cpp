/*
 * Fixes the exact bytes that a seal chain hashes and signs, and checks a signature over them with
 * OpenSSL. A detail gets its kind as a prefix and goes into NextHash with the previous hash; the
 * result goes into CheckpointMessage, which a checkpoint signs. Changing any of these texts, even
 * by a space, makes stored hashes and signatures stop matching.
 */
#include "SealChain.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

const auto* Bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

} // namespace

QByteArray ChainStart() { return QByteArray(64, '0'); }

QByteArray NextHash(const QByteArray& previous, const QByteArray& text)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The previous hash goes in as its hex text, not as raw bytes.
    hash.addData(previous);
    hash.addData("\n");
    hash.addData(text);
    return hash.result().toHex();
}

QByteArray ReadingDetail(const QByteArray& date, const QByteArray& time, const QByteArray& temperature)
{
    return date + ' ' + time + ' ' + temperature;
}

// The prefix keeps a reading and an event with equal details from giving the same hash.
QByteArray ReadingText(const QByteArray& detail) { return "reading " + detail; }

QByteArray EventText(const QByteArray& detail) { return "event " + detail; }

QByteArray CheckpointMessage(const QByteArray& chain, std::int64_t place, const QByteArray& hash)
{
    return "vorlane-seal 1 " + chain + ' ' + QByteArray::number(place) + ' ' + hash;
}

QByteArray ChainOf(const QByteArray& publicKey)
{
    return QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).toHex().left(16);
}

bool SignatureHolds(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    const QByteArray raw = QByteArray::fromHex(signature);
    // Both lengths are checked because fromHex skips characters that are not hex digits, so 64
    // bytes could also come from a longer text.
    if (raw.size() != 64 || signature.size() != 128)
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, Bytes(publicKey), static_cast<std::size_t>(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    // A public key of the wrong length gives a null key, and so false.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), Bytes(raw), static_cast<std::size_t>(raw.size()), Bytes(message),
                            static_cast<std::size_t>(message.size())) == 1;
}
