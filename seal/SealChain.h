#pragma once

#include <QByteArray>

#include <cstdint>

// The chain a writer's seal builds: each reading or event it stores takes
// the next place, and the place's hash is SHA-256 over the previous place's
// hash and the text sealed there, so no sealed text can change, go or come
// between two places without every later hash changing. A checkpoint signs
// a place and its hash: one signature covers every place before it.
// Hashes are lowercase hex, 64 characters.

// The hash before the first place.
[[nodiscard]] QByteArray ChainStart();
// The hash of the next place, after previous, for the text sealed there.
[[nodiscard]] QByteArray NextHash(const QByteArray& previous, const QByteArray& text);

// What a reading is sealed by: its date, time and temperature as the
// record holds them ("2026-12-30 01:15:00 21.5"), never its row's ID,
// which a server restored from elsewhere may give again differently.
[[nodiscard]] QByteArray ReadingDetail(const QByteArray& date, const QByteArray& time,
                                       const QByteArray& temperature);
// The texts a place's hash is taken over: a reading's or an event's detail,
// with its kind.
[[nodiscard]] QByteArray ReadingText(const QByteArray& detail);
[[nodiscard]] QByteArray EventText(const QByteArray& detail);

// What a checkpoint's signature is over: the chain, the place and its hash.
[[nodiscard]] QByteArray CheckpointMessage(const QByteArray& chain, std::int64_t place,
                                           const QByteArray& hash);

// A chain's name: the first 16 hex digits of SHA-256 over the writer's
// public key, so a verifier finds the key among those it trusts.
[[nodiscard]] QByteArray ChainOf(const QByteArray& publicKey);

// Whether signature (hex) is the Ed25519 signature of message by the raw
// 32-byte public key.
[[nodiscard]] bool SignatureHolds(const QByteArray& publicKey, const QByteArray& message,
                                  const QByteArray& signature);
