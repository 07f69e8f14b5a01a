#pragma once
// An Ed25519 key (a key pair, or a public key alone) held by OpenSSL's
// libcrypto: made, read and written as PEM, and used to sign and check bytes.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

struct evp_pkey_st;

namespace bramlex::certificate {

class Ed25519Key {
 public:
  // A new random key pair; none when the library cannot make one.
  static std::optional<Ed25519Key> Generate();
  // A key pair from a PKCS#8 PEM private key; none when it is not an Ed25519 one.
  static std::optional<Ed25519Key> FromPrivatePem(const QByteArray& pem);
  // A public key from a PEM SubjectPublicKeyInfo; none when it is not an Ed25519 one.
  static std::optional<Ed25519Key> FromPublicPem(const QByteArray& pem);

  bool HasPrivateKey() const { return hasPrivate_; }
  QByteArray PrivatePem() const;  // empty for a public key alone
  QByteArray PublicPem() const;
  // SHA-256 of the public key's DER SubjectPublicKeyInfo (what
  // `openssl pkey -pubin -outform DER | sha256sum` prints), as 16 groups of
  // four lower-case hex digits separated by spaces.
  QString Fingerprint() const;

  // The 64-byte signature of `message`; empty without a private key.
  QByteArray Sign(const QByteArray& message) const;
  bool Verify(const QByteArray& message, const QByteArray& signature) const;

 private:
  Ed25519Key(std::shared_ptr<evp_pkey_st> key, bool hasPrivate) : key_(std::move(key)), hasPrivate_(hasPrivate) {}

  std::shared_ptr<evp_pkey_st> key_;
  bool hasPrivate_ = false;
};

// "0123abcd..." as "0123 abcd ...": hex digits in groups of four.
QString GroupedHex(const QByteArray& hex);

}  // namespace bramlex::certificate
