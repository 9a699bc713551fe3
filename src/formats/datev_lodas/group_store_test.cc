#include "formats/datev_lodas/group_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/datev_lodas/keyed_hash.h"

namespace converter::formats::datev_lodas {
namespace {

TEST(EntryHeaderTest, EqualityCoversAllFieldsExactly) {
  const EntryHeader base{"4711", "123", "H\r\n"};
  const EntryHeader cases[] = {
      {"004711", "123", "H\r\n"},                            // leading zeros are significant
      {"4711", "0123", "H\r\n"},  {"4711", "123", "H\n"},    // line-break style is significant
      {"4711", "123", "H\r\n "},  {"47", "11123", "H\r\n"},  // the same bytes split differently
  };
  for (const EntryHeader& other : cases) {
    EXPECT_NE(base, other) << other.beraternummer << "/" << other.mandantennummer;
  }
  // Equal values built apart from each other compare equal.
  EXPECT_EQ(base, (EntryHeader{std::string("4711"), std::string("123"), std::string("H\r\n")}));
}

TEST(EntryHeaderTest, DisplayShowsNumbersOnly) {
  const EntryHeader a{"004711", "00123", "header one"};
  const EntryHeader b{"004711", "00123", "header two"};
  EXPECT_EQ(a.display(), "Beraternummer: 004711; Mandantennummer: 00123");
  EXPECT_EQ(a.display(), b.display());
}

TEST(KeyedHashTest, EqualInputsHashAlikeAndKeysAndFieldsMatter) {
  auto hash = [](HashKey key, std::initializer_list<std::string_view> fields) {
    KeyedHasher hasher(key.k0, key.k1);
    for (auto field : fields) hasher.write_field(field);
    return hasher.finish();
  };
  const HashKey k{1, 2};
  EXPECT_EQ(hash(k, {"4711", "123", "header"}), hash(k, {"4711", "123", "header"}));
  EXPECT_NE(hash(k, {"4711", "123", "header"}), hash(HashKey{1, 3}, {"4711", "123", "header"}));
  // Field boundaries take part: moving bytes from one field to the next changes the hash.
  EXPECT_NE(hash(k, {"47", "11123", ""}), hash(k, {"4711", "123", ""}));
  // Inputs longer than one 8-byte block and of every tail length stay consistent.
  std::set<std::uint64_t> seen;
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += static_cast<char>('a' + i % 26);
    EXPECT_TRUE(seen.insert(hash(k, {text})).second) << i;
  }
}

// Known answers of SipHash-1-3 over (le64 length, bytes) per field, from an
// independent implementation. The hasher takes whole words where it can and
// single bytes around them; every split of tail and words must give these.
TEST(KeyedHashTest, MatchesSipHash13KnownAnswers) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xFF);
  const std::pair<std::size_t, std::uint64_t> cases[] = {
      {0, 0x403E4B0D4F19F787ULL},  {1, 0xA9CFECBCD3E8263CULL},  {7, 0x2577CA8F9EEEEF66ULL},
      {8, 0xF8804E1BF85E15B2ULL},  {9, 0xE64B7CFD68F74CFBULL},  {15, 0x713A092EBE484148ULL},
      {16, 0x11F1AE588C468D72ULL}, {17, 0xA2B4E8DA25A54116ULL}, {63, 0xDE6E42F691DF9061ULL},
      {64, 0x741F47CF9C013ABFULL}, {65, 0x46DCF2A48D80B150ULL}, {1000, 0x8EC4793221098233ULL},
  };
  for (const auto& [size, expected] : cases) {
    KeyedHasher hasher(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL);
    hasher.write_field(std::string_view(bytes).substr(0, size));
    hasher.write_field(std::string_view(bytes).substr(0, size % 5));
    EXPECT_EQ(hasher.finish(), expected) << size;
  }
}

TEST(KeyedHashTest, RandomKeysDiffer) {
  const HashKey a = HashKey::random();
  const HashKey b = HashKey::random();
  EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
}

TEST(GroupStoreTest, NewStoreIsEmpty) {
  GroupStore store;
  EXPECT_EQ(store.size(), 0u);
  EXPECT_TRUE(store.begin() == store.end());
  EXPECT_EQ(store.get_for_change({"1", "2", ""}), nullptr);
}

TEST(GroupStoreTest, KeepsEntriesInOrderAndRemembersFirstAppearance) {
  GroupStore store;
  const std::vector<EntryHeader> keys = {
      {"1", "2", "a"}, {"1", "2", "b"}, {"01", "2", "a"}, {"3", "4", ""}};
  for (const EntryHeader& key : keys) {
    ASSERT_FALSE(store.contains(key.view()));
    store.insert(key);
    ASSERT_TRUE(store.contains(key.view()));
  }
  store.get_for_change(keys[0].view())->entries += 2;
  store.get_for_change({"1", "2", "a"})->entries += 3;
  EXPECT_EQ(store.size(), 4u);

  std::vector<std::uint64_t> appearances;
  for (const auto& [key, group] : store) {
    appearances.push_back(group.first_appearance);
    EXPECT_EQ(count_entries(group), key == keys[0] ? 5u : 0u);
  }
  EXPECT_EQ(appearances, (std::vector<std::uint64_t>{0, 1, 2, 3}));

  // A group taken back leaves no trace: its key can come again as a new group.
  store.insert({"5", "6", ""});
  store.remove_last();
  EXPECT_EQ(store.size(), 4u);
  EXPECT_FALSE(store.contains({"5", "6", ""}));
  EXPECT_EQ(store.insert({"5", "6", ""}).first_appearance, 4u);
  EXPECT_TRUE(store.contains({"5", "6", ""}));
}

// The order must not follow the hash: two stores with other hash keys, and
// enough groups for a hash order to show, iterate in the order of insertion.
// Keys of every length, so that short keys held inside their strings must
// stay valid while the store grows.
TEST(GroupStoreTest, IteratesInOrderOfFirstAppearanceWhateverTheHashKey) {
  for (const HashKey hash_key : {HashKey{1, 2}, HashKey{0x9E3779B97F4A7C15u, 7}}) {
    GroupStore store(hash_key);
    std::vector<std::string> inserted;
    for (int i = 0; i < 300; ++i) {
      const std::string number = std::to_string((i * 7919) % 1000);
      store.insert({"4711", number, std::string(static_cast<std::size_t>(i % 40), 'h')});
      inserted.push_back(number);
    }
    for (int i = 0; i < 300; ++i) {
      const std::string number = std::to_string((i * 7919) % 1000);
      Group* group = store.get_for_change(
          {"4711", number, std::string(static_cast<std::size_t>(i % 40), 'h')});
      ASSERT_NE(group, nullptr) << i;
      EXPECT_EQ(group->first_appearance, static_cast<std::uint64_t>(i));
    }
    std::vector<std::string> iterated;
    for (const auto& [key, group] : store) iterated.push_back(key.mandantennummer);
    EXPECT_EQ(iterated, inserted);
  }
}

}  // namespace
}  // namespace converter::formats::datev_lodas
