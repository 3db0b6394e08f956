/*
 * Builds paths under the fixture directory, moves whole files to and from byte vectors, and reads
 * or patches big-endian fields inside them.
 */
#pragma once
// Small file helpers shared by the CHD and CDI tests.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavri::gdrom::testing {

inline std::string fixture(const std::string& name) { return std::string(KAVRI_CHD_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any existing contents.
inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch path in the build tree, unique to the running test.
inline std::string scratch(const std::string& name) {
    return std::string(KAVRI_CHD_FIXTURES) + "/../scratch-" + name;
}

// The bytes 01 02 read as 0x0102. A range past the end throws std::out_of_range through at().
inline uint64_t be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + i);
    return v;
}

// Overwrites in place and never grows the vector; a field past the end throws, starting with its
// last byte, so nothing is changed before the throw.
inline void put_be(std::vector<uint8_t>& b, size_t at, int bytes, uint64_t v) {
    for (int i = bytes - 1; i >= 0; --i) {
        b.at(at + i) = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

}  // namespace kavri::gdrom::testing
