/* Bit manipulation: CRC-32 bitwise and by table, Adler-32, rotations, masks. */
#include "guest.h"

/* Computes the CRC-32 of one buffer bit by bit and by table, then Adler-32, rotations, shifts and
   masks. main must fill crc_table before crc32_table runs; the first two words of result are then
   equal. */
static unsigned crc_table[256];

static NOINLINE unsigned crc32_bits(const unsigned char* p, int n) {
  unsigned c = 0xFFFFFFFFu;
  for (int i = 0; i < n; i++) {
    c ^= p[i];
    /* The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
       is applied without a branch. */
    for (int b = 0; b < 8; b++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

static NOINLINE unsigned crc32_table(const unsigned char* p, int n) {
  unsigned c = 0xFFFFFFFFu;
  for (int i = 0; i < n; i++) c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

static NOINLINE unsigned adler(const unsigned char* p, int n) {
  unsigned a = 1, b = 0;
  for (int i = 0; i < n; i++) { a = (a + p[i]) % 65521u; b = (b + a) % 65521u; }
  return b << 16 | a;
}

/* r must stay within 1 to 31: 0 would shift right by 32, which C leaves undefined. */
static unsigned rotl(unsigned x, int r) { return (x << r) | (x >> (32 - r)); }

unsigned result[64];

int main(void) {
  int k = 0;
  for (unsigned i = 0; i < 256; i++) {
    unsigned c = i;
    for (int b = 0; b < 8; b++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
  unsigned char data[300];
  for (int i = 0; i < 300; i++) data[i] = (unsigned char)(i * i + 7 * i + 1);
  result[k++] = crc32_bits(data, 300);
  result[k++] = crc32_table(data, 300);
  result[k++] = adler(data, 300);
  unsigned x = OPAQUE(0x12345678u);
  for (int r = 1; r < 32; r += 5) result[k++] = rotl(x, r);
  unsigned y = OPAQUE(0x80000001u);
  for (int s = 0; s < 32; s += 7) {
    result[k++] = y >> s;
    /* The cast makes the shift copy the sign bit: s = 7 gives 0xFF000000 here and 0x01000000 in
       the line above. */
    result[k++] = (unsigned)((int)y >> s);
    result[k++] = y << s;
  }
  unsigned v = OPAQUE(0xF0F0A5A5u);
  result[k++] = (v & 0xFF00FF00u) >> 8 | (v & 0x00FF00FFu) << 8;
  result[k++] = ~v ^ (v | 0x0F0F0F0Fu);
  return k * 4;
}
