/*
 * Tests pub_encrypt by undoing its work: key pairs are generated on the spot, the public half
 * reaches the library through a PEM file, an environment variable or the settings file, and the
 * private half stays in the test to decrypt the result. The result is Base64 without line breaks,
 * and an empty string means that encryption failed, so even empty input must give a non-empty
 * cipher. The environment is shared by the whole process, so tests that use the deployment key
 * clear both variables first and remove their own settings at the end.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;
namespace fs = std::filesystem;

namespace {

struct KeyPair {
  explicit KeyPair(unsigned bits) : key(EVP_RSA_gen(bits)) {}
  ~KeyPair() { EVP_PKEY_free(key); }
  std::string publicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // Copied before BIO_free, because data points into the BIO's own memory.
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
  }
  // Reverses the documented scheme: Base64, k-byte blocks, RSA-OAEP SHA-256 each.
  std::string decrypt(const std::string& b64) const {
    std::string raw(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    // Failures come back as marker text that no test encrypts, so the caller's comparison fails
    // and shows which step went wrong.
    if (n < 0) return "<bad base64>";
    // EVP_DecodeBlock counts padding as zero bytes, so one byte is taken off for each '='. A
    // single 256-byte block is 344 characters ending in "==": the decoder reports 258, and 258 - 2
    // = 256.
    n -= b64.size() >= 2 && b64[b64.size() - 1] == '=' ? (b64[b64.size() - 2] == '=' ? 2 : 1) : 0;
    raw.resize(static_cast<size_t>(n));
    const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
    if (raw.size() % k != 0) return "<not whole blocks>";
    std::string plain;
    for (size_t off = 0; off < raw.size(); off += k) {
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
      EVP_PKEY_decrypt_init(ctx);
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256());
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256());
      std::string out(k, '\0');
      // Going in, len is the room in out; coming back, it is the length of this block's text, and
      // only that much is appended.
      size_t len = k;
      const int ok = EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                      reinterpret_cast<const unsigned char*>(raw.data() + off), k);
      EVP_PKEY_CTX_free(ctx);
      if (ok <= 0) return "<decrypt failed>";
      plain.append(out.data(), len);
    }
    return plain;
  }
  EVP_PKEY* key;
};

TEST(PubEncrypt, RoundTripsThroughThePrivateKey) {
  KeyPair pair(2048);
  TempDir dir;
  const auto pemFile = dir.path / "pub.pem";
  // The temporary stream is closed at the end of this statement, so the PEM is complete before
  // pub_encrypt opens it.
  std::ofstream(pemFile) << pair.publicPem();
  std::string longText = R"({"phone":"13800000000","app":"vqz","scene":"login","note":")";
  for (int i = 0; i < 60; ++i) longText += "林权";
  longText += "\"}";
  // The text is 421 bytes and a 2048-bit block holds at most 256 - 66 = 190, so it needs at least
  // three blocks.
  ASSERT_GT(longText.size(), 256u - 66u) << "spans several blocks";
  for (const std::string& text : {std::string(R"({"phone":"13800000000"})"), longText, std::string()}) {
    const std::string cipher = pub_encrypt(text.c_str(), pemFile.c_str());
    ASSERT_FALSE(cipher.empty());
    EXPECT_EQ(cipher.find('\n'), std::string::npos);
    EXPECT_EQ(cipher.size() % 4, 0u);
    EXPECT_EQ(pair.decrypt(cipher), text);
  }
  const std::string once = pub_encrypt("same", pemFile.c_str());
  const std::string twice = pub_encrypt("same", pemFile.c_str());
  EXPECT_NE(once, twice) << "OAEP is randomised";
}

TEST(PubEncrypt, UsesTheDeploymentKeyWhenNoFileIsGiven) {
  KeyPair pair(2048);
  unsetenv("QUARVO_PUBLIC_KEY_FILE");
  unsetenv("QUARVO_PUBLIC_KEY");
  EXPECT_STREQ(pub_encrypt("x", ""), "") << "no key configured";
  setenv("QUARVO_PUBLIC_KEY", pair.publicPem().c_str(), 1);
  EXPECT_EQ(pair.decrypt(pub_encrypt("hello", "")), "hello");
  unsetenv("QUARVO_PUBLIC_KEY");
}

// The deployment key from the settings file beside the library, one PEM line
// with its breaks written as \n; the environment wins over the file.
TEST(PubEncrypt, ReadsTheKeyFromTheSettingsFileBesideTheLibrary) {
  const fs::path conf = fs::path(QUARVO_LIBRARY_FILE).parent_path() / "quarvo.conf";
  // The test overwrites and then deletes this file, so an existing one must be left alone.
  if (fs::exists(conf)) GTEST_SKIP() << conf << " belongs to someone else";
  KeyPair fromFile(2048), fromEnv(2048);
  std::string oneLine = fromFile.publicPem();
  // The replacement holds a backslash and an 'n' but no newline, so searching again from the same
  // position moves on to the next break.
  for (size_t pos = 0; (pos = oneLine.find('\n', pos)) != std::string::npos;) oneLine.replace(pos, 1, "\\n");
  std::ofstream(conf) << "# deployment\nQUARVO_S3_REGION = here\n  QUARVO_PUBLIC_KEY = " << oneLine << "\n";
  unsetenv("QUARVO_PUBLIC_KEY");
  unsetenv("QUARVO_PUBLIC_KEY_FILE");
  const std::string viaFile = pub_encrypt("from the file", "");
  // The file stays in place for this second call; without it the result would not show which
  // source wins.
  setenv("QUARVO_PUBLIC_KEY", fromEnv.publicPem().c_str(), 1);
  const std::string viaEnv = pub_encrypt("from the environment", "");
  unsetenv("QUARVO_PUBLIC_KEY");
  fs::remove(conf);
  EXPECT_EQ(fromFile.decrypt(viaFile), "from the file");
  EXPECT_EQ(fromEnv.decrypt(viaEnv), "from the environment");
}

// The deployment chooses the key; one under 2048 bits still encrypts, as long
// as an OAEP block (SHA-256 takes 66 bytes of it) has room for text.
TEST(PubEncrypt, AcceptsShortKeysThatOaepCanUse) {
  TempDir dir;
  // Room per block is 128 - 66 = 62, 96 - 66 = 30 and 68 - 66 = 2 bytes, so the 51-byte text takes
  // at least 1, 2 and 26 blocks.
  for (unsigned bits : {1024u, 768u, 544u}) {
    KeyPair pair(bits);
    const auto pemFile = dir.path / ("key" + std::to_string(bits) + ".pem");
    std::ofstream(pemFile) << pair.publicPem();
    const std::string text = R"({"phone":"13800000000","app":"vqz","scene":"login"})";
    const std::string cipher = pub_encrypt(text.c_str(), pemFile.c_str());
    ASSERT_FALSE(cipher.empty()) << bits;
    EXPECT_EQ(pair.decrypt(cipher), text) << bits;
  }
}

TEST(PubEncrypt, RefusesUnusableKeys) {
  TempDir dir;
  // A 512-bit block is 64 bytes, less than the 66 that OAEP needs. The junk file has proper PEM
  // markers around three zero bytes, and missing.pem is never written.
  KeyPair tiny(512);
  std::ofstream(dir.path / "tiny.pem") << tiny.publicPem();
  std::ofstream(dir.path / "junk.pem") << "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  for (const auto& name : {"tiny.pem", "junk.pem", "missing.pem"})
    EXPECT_STREQ(pub_encrypt("x", (dir.path / name).c_str()), "") << name;
}

}  // namespace
