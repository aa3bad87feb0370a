#pragma once
// A zlib stream (RFC 1950) of a small buffer in one deflate block of the fixed Huffman codes, with
// greedy matches found through a small hash table. Any inflater reads it as it reads zlib's own output.
//
// Why not zlib itself: for every block zlib builds its dynamic code trees to compare them with the
// fixed ones, some 30,000 instructions whatever the input's size; a record of a hundred bytes, whose
// block always ends up fixed, then costs a hundred times its bytes. This encoder pays for the bytes
// only. Beyond a few KiB the dynamic codes win, so it refuses larger input.
//
// Safe from any thread (the state lives on the caller's stack).
#include <cstddef>
#include <string>

namespace kx {

// The largest input FixedDeflate takes.
inline constexpr size_t kFixedDeflateMax = 4096;

// Appends to `out` the zlib stream of the n bytes at `data` (n <= kFixedDeflateMax) and answers true;
// answers false, `out` cut back to its former size, when the stream would reach `limit` bytes of `out`
// or n is too large.
bool FixedDeflate(const void* data, size_t n, size_t limit, std::string& out);

}  // namespace kx
