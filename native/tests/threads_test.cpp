// Eight threads making mixed calls at once; run under ThreadSanitizer. Every
// thread checks its answers against answers computed before the threads start.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;

namespace {

// Baselines are computed on one thread first, then eight threads repeat the same calls and count
// every answer that differs.
TEST(Threads, MixedCallsFromEightThreads) {
  TempDir dir;
  const auto shp = dir.path / "p.shp";
  writeSquareShapefile(shp);
  EVP_PKEY* key = EVP_RSA_gen(2048);
  {
    BIO* bio = BIO_new_file((dir.path / "pub.pem").c_str(), "w");
    PEM_write_bio_PUBKEY(bio, key);
    // Freeing the BIO flushes and closes the file, so the PEM is complete before pub_encrypt is
    // given its path.
    BIO_free(bio);
  }
  EVP_PKEY_free(key);
  const std::string pem = (dir.path / "pub.pem").string();

  // Parcel 0 overlaps both others, by 0.0005 x 0.0005 degrees with 1 and 0.001 x 0.0005 with 2; 1
  // and 2 only share the edge at 117.001.
  const std::string parcels = collection({feature(rect(117.0005, 30.0005, 117.0025, 30.0015), {{"id", 0}}),
                                          feature(rect(117.0, 30.0, 117.001, 30.001), {{"id", 1}}),
                                          feature(rect(117.001, 30.0, 117.002, 30.001), {{"id", 2}})})
                                  .dump();
  const std::string a = rect(117, 30, 117.002, 30.002).dump();
  // Covers the eastern half of a, so the difference is the strip from 117 to 117.001.
  const std::string b = rect(117.001, 29, 117.01, 31).dump();
  const std::string fixed = check_and_fix_overlapped(parcels.c_str(), true, -1);
  const std::string diff = difference(a.c_str(), b.c_str());
  const std::string shape = read_shp(shp.c_str(), 4236);
  const std::string buffered = buffer_round(a.c_str(), 50, 4);
  // An empty baseline would match a failed call's empty answer and hide it.
  ASSERT_FALSE(fixed.empty());
  ASSERT_FALSE(shape.empty());

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        // Six rounds take each thread through all six cases once, from a staggered start: thread 7
        // begins at case 1.
        switch ((t + i) % 6) {
          case 0: mismatches += check_and_fix_overlapped(parcels.c_str(), true, -1) != fixed; break;
          case 1: mismatches += difference(a.c_str(), b.c_str()) != diff; break;
          case 2: mismatches += read_shp(shp.c_str(), 4236) != shape; break;
          case 3: mismatches += std::string(pub_encrypt("{\"phone\":\"1\"}", pem.c_str())).empty(); break;
          case 4: mismatches += buffer_round(a.c_str(), 50, 4) != buffered; break;
          default:
            add_proj_search_path(dir.path.c_str());
            mismatches += !is_valid(a.c_str());
            // This upload must be refused; a true result counts as a mismatch.
            mismatches += upload_file("../x", "data:,x");
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
