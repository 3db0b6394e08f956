// A mixed workload in plain C, printed as it goes: integer arithmetic and
// division (libgcc), 64-bit arithmetic, bytes and signed chars, structures,
// sorting, a checksum, recursion, function pointers and a switch table.
#include "guest.h"

static u32 checksum;

static void report(const char* name, u32 v) {
    put_str(name);
    put_str(" = ");
    put_hex(v);
    put_char('\n');
    // Rotating left by 5 before the XOR makes the result depend on the order of the reports as
    // well as on their values.
    checksum = (checksum << 5 | checksum >> 27) ^ v;
}

static u32 rng_state = 0x12345678;
// A xorshift generator. Zero would map to itself for ever, but each step is invertible, so a
// nonzero seed never reaches it.
static u32 rng(void) {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

static u32 crc32(const u8* p, u32 n) {
    u32 c = 0xFFFFFFFF;
    for (u32 i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

static void sort_words(s32* a, int n) {
    for (int i = 1; i < n; ++i) {
        s32 v = a[i];
        int j = i - 1;
        // j >= 0 must be tested first, or a[-1] would be read when v is the smallest so far. The
        // strict > leaves equal values in their order.
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

// Nothing is remembered between calls, so fib(20) takes 21,891 calls to reach 6765.
static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

struct item {
    s8 small;
    u8 flags;
    s32 value;
    u64 wide;
    char name[7];
};

static s32 op_add(s32 a, s32 b) { return a + b; }
static s32 op_sub(s32 a, s32 b) { return a - b; }
static s32 op_mul(s32 a, s32 b) { return a * b; }
static s32 op_div(s32 a, s32 b) { return b ? a / b : 0; }
static s32 (*const ops[4])(s32, s32) = {op_add, op_sub, op_mul, op_div};

// A small stack machine: sp is the next free slot and the top value is stack[sp - 1]. Binary
// operations pop the right operand and overwrite the left. The program must keep the depth between
// 1 and 16 wherever a value is used, since only unknown opcodes are rejected.
static s32 interpret(const u8* code, int n) {
    s32 stack[16];
    int sp = 0;
    for (int pc = 0; pc < n; ++pc) {
        switch (code[pc]) {
        // The operand is the byte after the opcode, and ++pc steps over it. The signed cast turns
        // 0xF7 into -9.
        case 0: stack[sp++] = (s8)code[++pc]; break;
        case 1: --sp; stack[sp - 1] += stack[sp]; break;
        case 2: --sp; stack[sp - 1] -= stack[sp]; break;
        case 3: --sp; stack[sp - 1] *= stack[sp]; break;
        case 4: stack[sp - 1] = -stack[sp - 1]; break;
        case 5: stack[sp] = stack[sp - 1]; ++sp; break;
        case 6: --sp; stack[sp - 1] = stack[sp - 1] << (stack[sp] & 31); break;
        case 7: --sp; stack[sp - 1] = stack[sp - 1] >> (stack[sp] & 31); break;
        case 8: stack[sp - 1] = (s32)((u32)stack[sp - 1] >> 3); break;
        case 9: --sp; stack[sp - 1] = stack[sp - 1] % (stack[sp] ? stack[sp] : 1); break;
        default: return -1;
        }
    }
    return stack[sp - 1];
}

int main(void) {
    // Division and remainder, signed and unsigned, through libgcc.
    u32 acc = 0;
    for (int i = 0; i < 200; ++i) {
        u32 a = rng(), b = rng() >> (i & 31);
        // The shift can leave b at zero, which cannot be a divisor. The signed divisor below gets
        // the same protection from b | 1.
        if (b == 0) b = 7;
        s32 sa = (s32)a, sb = (s32)(b | 1) * ((i & 1) ? -1 : 1);
        acc = acc * 31 + a / b + a % b + (u32)(sa / sb) + (u32)(sa % sb);
    }
    report("div", acc);

    // 64-bit arithmetic: multiply, divide, shifts, compares.
    u64 w = 0x0123456789ABCDEFull;
    s64 sw = -0x0FEDCBA987654321ll;
    for (int i = 0; i < 50; ++i) {
        w = w * 6364136223846793005ull + 1442695040888963407ull;
        sw = sw / 3 + (s64)(w >> 7) - (sw << (i % 5));
        if ((s64)w < sw) w ^= (u64)sw >> (i & 63);
    }
    report("u64 lo", (u32)w);
    report("u64 hi", (u32)(w >> 32));
    report("s64 lo", (u32)sw);
    report("u64 div", (u32)(w / 1000003u) ^ (u32)(w % 1000003u));
    report("s64 div", (u32)(sw / -77) ^ (u32)(sw % 77));

    // Bytes, signed chars and a checksum over a buffer.
    u8 buf[300];
    for (int i = 0; i < 300; ++i) buf[i] = (u8)(rng() >> 24);
    report("crc", crc32(buf, sizeof buf));
    s32 signed_sum = 0;
    // The cast reads each byte as signed, so 0xFF counts as -1. The weights run from -150 to 149.
    for (int i = 0; i < 300; ++i) signed_sum += (s8)buf[i] * (i - 150);
    report("signed bytes", (u32)signed_sum);

    // Unaligned byte-wise copies and compares.
    u8 copy[300];
    memmove(copy, buf + 3, 250);
    // The ranges overlap with the destination higher, so memmove has to copy from the end:
    // copy[5..204] receives the old copy[0..199].
    memmove(copy + 5, copy, 200);
    report("memmove", crc32(copy, 260));
    // Two answers share one value: bit 0 says that copy sorts before buf, bit 1 that a buffer
    // equals itself.
    report("memcmp", (u32)(memcmp(copy, buf, 40) < 0) | (u32)(memcmp(buf, buf, 300) == 0) << 1);

    // Structures with mixed widths, copied by value.
    struct item items[6];
    for (int i = 0; i < 6; ++i) {
        // Gives -100, -55, -10, 35, 80 and 125, which all fit a signed char.
        items[i].small = (s8)(i * 45 - 100);
        // The cast drops the bit shifted out of the byte: 0x81, then 0x02, 0x04 and 0x08.
        items[i].flags = (u8)(0x81 << (i & 3));
        items[i].value = (s32)rng();
        items[i].wide = ((u64)rng() << 32) | rng();
        for (int k = 0; k < 7; ++k) items[i].name[k] = (char)('a' + (i + k) % 26);
    }
    struct item t = items[1];
    items[1] = items[4];
    items[4] = t;
    u32 h = 0;
    for (int i = 0; i < 6; ++i)
        h = h * 131 + (u32)items[i].small + items[i].flags + (u32)items[i].value + (u32)(items[i].wide >> 13) +
            (u32)items[i].name[i];
    report("structs", h);

    // Sorting signed words.
    s32 words[64];
    for (int i = 0; i < 64; ++i) words[i] = (s32)rng() >> (i & 7);
    sort_words(words, 64);
    u32 sorted = 1;
    // One pair out of order clears the flag for good, so 1 means the whole array is ascending.
    for (int i = 1; i < 64; ++i) sorted &= words[i - 1] <= words[i];
    report("sorted", sorted);
    report("sort sum", crc32((const u8*)words, sizeof words));

    // Recursion, function pointers and a switch table.
    report("fib", fib(20));
    s32 r = 1000;
    for (int i = 0; i < 40; ++i) r = ops[i & 3](r, (s32)(rng() % 97) - 48);
    report("ops", (u32)r);
    // Begins 7 * 5 = 35, doubled to 70, shifted left by 3 to 560, minus -9 to 569, then negated.
    // The remainder of -569 by 13 is -10, as C division truncates toward zero, and the logical
    // shift by 3 turns that into 0x1FFFFFFE.
    static const u8 program[] = {0, 7, 0, 5, 3, 5, 1, 0, 3, 6, 0, (u8)-9, 2, 4, 5, 0, 13, 9, 8, 0, 2, 7, 5, 3};
    report("interpret", (u32)interpret(program, sizeof program));

    // Bit tricks and shifts by variable amounts.
    u32 bits = 0;
    for (u32 i = 0; i < 64; ++i) {
        u32 v = rng();
        bits += (v << (i & 31)) ^ (v >> (31 - (i & 31))) ^ (u32)((s32)v >> (i % 33 & 31));
        // The count builtins are undefined for zero, so each argument has one bit forced on. In
        // the line above, the masks keep every shift count within 0 to 31.
        bits ^= __builtin_popcount(v) + (u32)__builtin_clz(v | 1) * 3 + (u32)__builtin_ctz(v | 0x80000000u);
    }
    report("bits", bits);

    put_str("checksum ");
    put_dec((s32)checksum);
    put_char('\n');
    flush();
    // Seven bits keep the returned status between 0 and 127.
    return (int)(checksum & 0x7F);
}
