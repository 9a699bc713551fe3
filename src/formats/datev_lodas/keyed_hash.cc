/*
 * Computes a keyed 64-bit hash over length-prefixed fields. The bytes are gathered into
 * little-endian 8-byte words, each compressed into four state words, while up to seven leftover
 * bytes wait in the tail for the next write. Finishing works on copies of the state, so it leaves
 * the hasher unchanged.
 */
#include "formats/datev_lodas/keyed_hash.h"

#include <bit>
#include <random>

namespace converter::formats::datev_lodas {
namespace {

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// The little-endian word at `data`; compilers turn this into one load.
std::uint64_t load_le64(const unsigned char* data) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | data[i];
  return word;
}

}  // namespace

KeyedHasher::KeyedHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void KeyedHasher::compress(std::uint64_t m) {
  v3_ ^= m;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void KeyedHasher::write(const unsigned char* data, std::size_t size) {
  total_ += size;
  // Top up a word left over from the previous write, then take whole words
  // straight from the input: header bytes can be megabytes long.
  for (; tail_size_ != 0 && size > 0; ++data, --size) {
    // Byte n of the tail goes to bit 8n: with three bytes held, the next is shifted by 24.
    tail_ |= static_cast<std::uint64_t>(*data) << (8 * tail_size_);
    if (++tail_size_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
  for (; size >= 8; data += 8, size -= 8) compress(load_le64(data));
  // Bytes are left here only if the tail is empty, so at most seven follow and the word never
  // fills.
  for (; size > 0; ++data, --size) {
    tail_ |= static_cast<std::uint64_t>(*data) << (8 * tail_size_);
    ++tail_size_;
  }
}

void KeyedHasher::write_field(std::string_view bytes) {
  // Without the length, "47" then "11123" would feed the same bytes as "4711" then "123".
  std::uint64_t length = bytes.size();
  unsigned char prefix[8];
  for (int i = 0; i < 8; ++i) prefix[i] = static_cast<unsigned char>(length >> (8 * i));
  write(prefix, sizeof prefix);
  write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::uint64_t KeyedHasher::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The shift keeps the total modulo 256, so 300 bytes give 44, in the top byte that a tail of at
  // most seven bytes leaves free.
  const std::uint64_t last = tail_ | (total_ << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

HashKey HashKey::random() {
  std::random_device device;
  auto next64 = [&device] {
    // One draw gives an unsigned int, so two are joined as upper and lower half.
    return (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
  };
  return {next64(), next64()};
}

}  // namespace converter::formats::datev_lodas
