#include "certificate/ed25519_key.h"

#include <QCryptographicHash>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace bramlex::certificate {
namespace {

constexpr size_t kSignatureSize = 64;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

std::shared_ptr<EVP_PKEY> Held(EVP_PKEY* key) {
  if (key == nullptr) return nullptr;
  return {key, EVP_PKEY_free};
}

Bio ReadBio(const QByteArray& bytes) { return Bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()))); }

QByteArray Drain(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  if (size <= 0 || data == nullptr) return {};
  return {data, static_cast<qsizetype>(size)};
}

bool IsEd25519(const std::shared_ptr<EVP_PKEY>& key) { return key && EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519; }

}  // namespace

std::optional<Ed25519Key> Ed25519Key::Generate() {
  EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  std::shared_ptr<EVP_PKEY> key = Held(made);
  if (!IsEd25519(key)) return std::nullopt;
  return Ed25519Key(std::move(key), true);
}

std::optional<Ed25519Key> Ed25519Key::FromPrivatePem(const QByteArray& pem) {
  const Bio bio = ReadBio(pem);
  if (!bio) return std::nullopt;
  std::shared_ptr<EVP_PKEY> key = Held(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!IsEd25519(key)) return std::nullopt;
  return Ed25519Key(std::move(key), true);
}

std::optional<Ed25519Key> Ed25519Key::FromPublicPem(const QByteArray& pem) {
  const Bio bio = ReadBio(pem);
  if (!bio) return std::nullopt;
  std::shared_ptr<EVP_PKEY> key = Held(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!IsEd25519(key)) return std::nullopt;
  return Ed25519Key(std::move(key), false);
}

QByteArray Ed25519Key::PrivatePem() const {
  if (!hasPrivate_) return {};
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  return Drain(bio.get());
}

QByteArray Ed25519Key::PublicPem() const {
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) return {};
  return Drain(bio.get());
}

QString Ed25519Key::Fingerprint() const {
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key_.get(), &der);
  if (size <= 0 || der == nullptr) return {};
  const QByteArray bytes(reinterpret_cast<const char*>(der), size);
  OPENSSL_free(der);
  return GroupedHex(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray Ed25519Key::Sign(const QByteArray& message) const {
  if (!hasPrivate_) return {};
  const MdContext context(EVP_MD_CTX_new());
  QByteArray signature(static_cast<qsizetype>(kSignatureSize), '\0');
  size_t size = kSignatureSize;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.constData()),
                     static_cast<size_t>(message.size())) != 1 ||
      size != kSignatureSize) {
    return {};
  }
  return signature;
}

bool Ed25519Key::Verify(const QByteArray& message, const QByteArray& signature) const {
  if (signature.size() != static_cast<qsizetype>(kSignatureSize)) return false;
  const MdContext context(EVP_MD_CTX_new());
  return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          static_cast<size_t>(signature.size()),
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<size_t>(message.size())) == 1;
}

QString GroupedHex(const QByteArray& hex) {
  QString grouped;
  for (qsizetype i = 0; i < hex.size(); i += 4) {
    if (i > 0) grouped += QLatin1Char(' ');
    grouped += QString::fromLatin1(hex.mid(i, 4));
  }
  return grouped;
}

}  // namespace bramlex::certificate
