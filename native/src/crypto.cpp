// Public-key encryption for pub_encrypt, and the primitives object storage signs with.
//
// pub_encrypt scheme (the business API decrypts exactly this): the UTF-8 text is
// cut into chunks of at most k - 66 bytes (k = RSA modulus length in bytes; an
// empty text is one empty chunk); every chunk is encrypted with RSA-OAEP, hash
// SHA-256 and MGF1 with SHA-256, no label, into one k-byte block; the blocks are
// concatenated in order and the whole is Base64 (standard alphabet, padding, no
// line breaks). Decrypt by splitting the decoded bytes into k-byte blocks.
#include "crypto.h"

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "boundary.h"
#include "files.h"
#include "quarvo.h"
#include "settings.h"

namespace quarvo {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

std::string sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr)) throw std::runtime_error("sha256");
  return hex(std::string_view(reinterpret_cast<char*>(md), len));
}

std::string base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned value = 0;
  int bits = 0, padding = 0;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') { ++padding; continue; }
    else throw InvalidInput("Base64 数据中有无效字符");
    if (padding) throw InvalidInput("Base64 数据的填充无效");
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  if (padding > 2) throw InvalidInput("Base64 数据的填充无效");
  return out;
}

}  // namespace quarvo

using namespace quarvo;

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Bytes of each RSA-OAEP block taken by the padding with SHA-256.
constexpr size_t kOaepOverhead = 2 * 32 + 2;

PkeyPtr loadPublicKey(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) throw std::runtime_error("bio");
  PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) {
    // "RSA PUBLIC KEY" (PKCS #1) files as well as SubjectPublicKeyInfo.
    EVP_PKEY* pkey = nullptr;
    OSSL_DECODER_CTX* dctx =
        OSSL_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    if (dctx) {
      const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
      size_t len = pem.size();
      OSSL_DECODER_from_data(dctx, &data, &len);
      OSSL_DECODER_CTX_free(dctx);
    }
    key.reset(pkey);
  }
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) throw InvalidInput("加密用的公钥不是 RSA 公钥");
  // The business API decides which key it decrypts with; a short one is used
  // (with a warning) as long as an OAEP block still has room for text.
  if (static_cast<size_t>(EVP_PKEY_get_size(key.get())) <= kOaepOverhead) throw InvalidInput("加密用的 RSA 公钥太短");
  if (const int bits = EVP_PKEY_get_bits(key.get()); bits < 2048) {
    static std::once_flag warned;
    std::call_once(warned, [bits] {
      std::fprintf(stderr, "quarvo: the public key for pub_encrypt has %d bits; 2048 or more is advised\n", bits);
    });
  }
  return key;
}

// A PEM public key is a few kilobytes even for very long keys.
constexpr size_t kMaxKeyFileBytes = 64 * 1024;

std::string readFile(std::string_view path) { return readSmallFile(path, kMaxKeyFileBytes); }

std::string publicKeyPem(std::string_view file) {
  if (!file.empty()) return readFile(file);
  if (auto pem = setting("QUARVO_PUBLIC_KEY")) return *pem;
  if (auto path = setting("QUARVO_PUBLIC_KEY_FILE")) return readFile(*path);
  throw NotConfigured("没有设置加密用的公钥（QUARVO_PUBLIC_KEY 或 QUARVO_PUBLIC_KEY_FILE）");
}

std::string encrypt(std::string_view data, std::string_view keyFile) {
  PkeyPtr key = loadPublicKey(publicKeyPem(keyFile));
  const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
  const size_t chunk = k - kOaepOverhead;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("encrypt init");
  std::string blocks;
  size_t offset = 0;
  do {
    const size_t n = std::min(chunk, data.size() - offset);
    std::string block(k, '\0');
    size_t outLen = k;
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(block.data()), &outLen,
                         reinterpret_cast<const unsigned char*>(data.data() + offset), n) <= 0 ||
        outLen != k)
      throw std::runtime_error("encrypt");
    blocks += block;
    offset += n;
  } while (offset < data.size());
  return base64Encode(blocks);
}

}  // namespace

// RSA-OAEP (SHA-256) of the UTF-8 text, chunked as described at the top of this
// file, as Base64. An empty szPubkeyFile means the deployment's public key
// (QUARVO_PUBLIC_KEY or QUARVO_PUBLIC_KEY_FILE); otherwise it names a PEM file.
extern "C" const char* pub_encrypt(const char* szData, const char* szPubkeyFile) {
  return guardText([&] { return encrypt(arg(szData), arg(szPubkeyFile)); });
}
