/*
 * Calls memory, CoreFoundation and comparison functions from several threads and checks that
 * results, error codes and retain counts stay right. Workers only record what they see, in an
 * atomic counter where they share one, and the main thread joins them before checking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CoreFoundation.h"
#include "MacMemory.h"
#include "UnicodeUtilities.h"

namespace {

TEST(Threads, MemErrorIsPerThread) {
  EXPECT_EQ(NewHandle(-1), nullptr);
  ASSERT_EQ(MemError(), memFullErr);
  // Starts at a value other than noErr, so the check shows that the thread really stored its own
  // result.
  OSErr seenByOther = 1;
  std::thread t([&] {
    Handle h = NewHandle(8);
    seenByOther = MemError();
    DisposeHandle(h);
  });
  t.join();
  EXPECT_EQ(seenByOther, noErr);
  EXPECT_EQ(MemError(), memFullErr);
}

TEST(Threads, SharedObjectsSurviveConcurrentRetainAndRelease) {
  CFStringRef s = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingASCII);
  CFMutableArrayRef perThread[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    perThread[t] = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The array retains s on each append, so its references pile up until the array is
        // emptied.
        CFArrayAppendValue(perThread[t], s);
        CFRetain(s);
        CFRelease(s);
      }
      CFArrayRemoveAllValues(perThread[t]);
    });
  }
  for (auto& th : threads) th.join();
  // With all arrays emptied, the one reference from creation remains. A lost update in any thread
  // would leave another count.
  EXPECT_EQ(CFGetRetainCount(s), 1);
  for (auto* a : perThread) CFRelease(a);
  CFRelease(s);
}

TEST(Threads, ConstantStringsAndFoldingFromManyThreads) {
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // Compares pointers, not text: equal constants must yield one object even when threads
        // race to create it.
        if (CFSTR("threaded constant") != CFSTR("threaded constant")) ++mismatches;
        const UniChar a[] = {'A'}, b[] = {'a'};
        Boolean eq = false;
        if (UCCompareTextNoLocale(0x1000000, a, 1, b, 1, &eq, nullptr) != noErr || !eq) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

namespace {

TEST(Threads, DateFormattersFormatConcurrently) {
  CFDateFormatterRef shared =
      CFDateFormatterCreate(nullptr, nullptr, kCFDateFormatterShortStyle, kCFDateFormatterMediumStyle);
  ASSERT_NE(shared, nullptr);
  CFStringRef expected = CFDateFormatterCreateStringWithAbsoluteTime(nullptr, shared, 1e8);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        CFDateFormatterRef own =
            CFDateFormatterCreate(nullptr, nullptr, kCFDateFormatterShortStyle, kCFDateFormatterMediumStyle);
        // The shared formatter tests simultaneous use of one object, and the thread's own tests
        // creation and release alongside other threads.
        for (CFDateFormatterRef f : {shared, own}) {
          CFStringRef s = CFDateFormatterCreateStringWithAbsoluteTime(nullptr, f, 1e8);
          if (s == nullptr || !CFEqual(s, expected)) ++mismatches;
          // CFRelease must not be given NULL, so a failed format is counted and then skipped.
          if (s != nullptr) CFRelease(s);
        }
        CFRelease(own);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  CFRelease(expected);
  CFRelease(shared);
}

}  // namespace
