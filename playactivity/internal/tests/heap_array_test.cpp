// The one growable array: what a growth that finds no memory leaves, and the
// totals by id built on it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "heap_array.h"
#include "id_index.h"
#include "text.h"

namespace playactivity_test {
namespace {

using playactivity::HeapArray;

// More elements than the address space holds, read at run time so that the
// compiler does not follow it into the copying it never reaches.
size_t tooMany(size_t elementSize) {
  volatile size_t addressSpace = SIZE_MAX;
  return addressSpace / elementSize / 2 + 1;
}

TEST(HeapArrays, AGrowthThatFindsNoMemoryLeavesTheArrayAsItWas) {
  HeapArray<long long> numbers;
  for (long long i = 0; i < 100; ++i) ASSERT_TRUE(numbers.push_back(i));
  const long long* before = numbers.data();
  EXPECT_FALSE(numbers.reserve(tooMany(1)));
  EXPECT_FALSE(numbers.reserve(tooMany(sizeof(long long))));
  EXPECT_FALSE(numbers.assign(tooMany(sizeof(long long)), 7));
  EXPECT_FALSE(numbers.append(numbers.data(), tooMany(sizeof(long long))));
  ASSERT_EQ(numbers.size(), 100u);
  EXPECT_EQ(numbers.data(), before);
  for (long long i = 0; i < 100; ++i) ASSERT_EQ(numbers[static_cast<size_t>(i)], i);
}

TEST(HeapArrays, ReleaseHandsTheElementsOverAndLeavesTheArrayEmpty) {
  HeapArray<int> numbers;
  ASSERT_TRUE(numbers.reserve(16));
  ASSERT_TRUE(numbers.push_back(5));
  int* released = numbers.release();
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released[0], 5);
  std::free(released);
  EXPECT_TRUE(numbers.empty());
  EXPECT_TRUE(numbers.push_back(6)) << "usable again";
}

TEST(HeapArrays, ATextThatFindsNoMemoryRemembersIt) {
  playactivity::Text text;
  text += "page";
  EXPECT_FALSE(text.failed());
  text.reserve(tooMany(1));
  EXPECT_TRUE(text.failed());
  EXPECT_EQ(text.view(), "page");
}

TEST(TotalsById, AddsUpAnyIdsInAnyNumber) {
  playactivity::TotalsById totals;
  std::map<long long, long long> expected;
  for (long long i = 0; i < 5000; ++i) {
    const long long id = (i * 7919) % 1300 - 650;  // negative ids and repeats
    ASSERT_TRUE(totals.add(id, i));
    expected[id] += i;
  }
  ASSERT_TRUE(totals.add(LLONG_MIN, 3));
  expected[LLONG_MIN] += 3;
  std::map<long long, long long> found;
  for (const playactivity::TotalsById::Entry& entry : totals) {
    EXPECT_TRUE(found.emplace(entry.id, entry.seconds).second) << "one entry per id";
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace playactivity_test
