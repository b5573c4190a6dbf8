#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

struct evp_pkey_st;

// A writer's signing key (Ed25519), kept in a file of its own that only its
// owner may read (0600, PEM). The key never leaves the file but as the
// signatures it makes; its public half is what a verifier is given.
class SealKey {
public:
    // The key in path; or why not: no such file, a file others may read, a
    // file that holds no Ed25519 key.
    [[nodiscard]] static std::variant<SealKey, QString> Load(const QString& path);
    // The same, making the key first where the file does not exist (0600,
    // written whole and synced before it is used; its folder made, 0700,
    // where missing).
    [[nodiscard]] static std::variant<SealKey, QString> LoadOrMake(const QString& path);

    // The raw public key (32 bytes) and the chain it signs (see ChainOf).
    [[nodiscard]] const QByteArray& PublicKey() const { return m_public; }
    [[nodiscard]] QByteArray Chain() const;
    // The public key as a line of a file of trusted keys:
    // "ed25519:BASE64 CHAIN".
    [[nodiscard]] QByteArray PublicKeyLine() const;
    // The signature of message, hex (128 digits); empty if it failed.
    [[nodiscard]] QByteArray Sign(const QByteArray& message) const;

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    explicit SealKey(std::shared_ptr<evp_pkey_st> key);

    std::shared_ptr<evp_pkey_st> m_key;
    QByteArray m_public;
};

// What --seal-public-key prints of the key in path: its PublicKeyLine, or
// why there is none (the key is never made here).
[[nodiscard]] std::variant<QByteArray, QString> PublicKeyLineOf(const QString& path);

// The text of a public key as trusted-keys files and --seal-public-key
// give it, without its comment.
[[nodiscard]] QByteArray PublicKeyText(const QByteArray& publicKey);
