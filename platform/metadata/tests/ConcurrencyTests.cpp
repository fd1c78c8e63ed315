/*
 * Starts four threads that each store eight attributes on one file, joins them, and then reads all
 * 32 back by name, checking each length and first byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"

namespace {

class MetadataThreads : public MetaSandbox {};

// Writers on one item share its sidecar: every read-modify-write must see the
// others' changes, or attributes would be lost.
TEST_F(MetadataThreads, ConcurrentOverflowWritersLoseNothing) {
  const std::string file = MakeFile("shared");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 8;
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so no lock is needed, and the counts are checked
  // after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string name = "t" + std::to_string(t) + "." + std::to_string(i);
        // Length and fill identify the writer: t = 3, i = 5 stores 8197 bytes of 53. As i stays
        // below 16, no two attributes share a fill.
        const std::vector<UInt8> value(8 * 1024 + i, UInt8(t * 16 + i));
        if (MetaSetXattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string name = "t" + std::to_string(t) + "." + std::to_string(i);
      std::vector<UInt8> value(16 * 1024);
      const ssize_t got = MetaGetXattr(file.c_str(), name.c_str(), value.data(), value.size());
      ASSERT_EQ(ssize_t(8 * 1024 + i), got) << name;
      EXPECT_EQ(UInt8(t * 16 + i), value[0]) << name;
    }
  }
}

}  // namespace
