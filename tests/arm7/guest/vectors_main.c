// Driver of the generated instruction vectors. Each block of the generated
// assembly runs one instruction over a number of input records (r0-r8, r8
// giving the flags) and stores r0-r9 (r9 the CPSR afterwards) per record;
// this driver makes the inputs from the block's value lists, prints every
// record and, for blocks that touch memory, a checksum of the scratch area.
#include "guest.h"

struct value_list {
    const u32* values;
    u32 count;
};

struct block {
    void (*run)(const u32* in, u32* out, u32 count);
    const char* text;
    u32 records;
    u32 sweep;   // register whose list is walked in order, or 99
    u32 memory;  // 1: r4 is the scratch area's middle, checksum afterwards
    struct value_list regs[9];
};

extern const struct block vector_blocks[];
extern const u32 vector_block_count;

u8 vector_scratch[2048] __attribute__((aligned(8)));

static u32 in_buf[9 * 300];
static u32 out_buf[10 * 300];

static u32 mix(u32 x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

static u32 checksum(const u8* p, u32 n) {
    u32 h = 0x811C9DC5u;
    for (u32 i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
    return h;
}

int main(void) {
    for (u32 b = 0; b < vector_block_count; ++b) {
        const struct block* blk = &vector_blocks[b];
        for (u32 i = 0; i < blk->records; ++i) {
            for (u32 j = 0; j < 9; ++j) {
                const struct value_list* l = &blk->regs[j];
                u32 pick = j == blk->sweep ? i : mix(b * 7919u + i * 131u + j);
                in_buf[i * 9 + j] = l->values[pick % l->count];
            }
            if (blk->memory) in_buf[i * 9 + 4] = (u32)(vector_scratch + 1024);
        }
        if (blk->memory)
            for (u32 k = 0; k < sizeof vector_scratch; ++k) vector_scratch[k] = (u8)mix(k + b);
        blk->run(in_buf, out_buf, blk->records);
        put_str("# ");
        put_str(blk->text);
        put_char('\n');
        for (u32 i = 0; i < blk->records; ++i) {
            put_dec((s32)i);
            put_char(':');
            for (u32 j = 0; j < 10; ++j) {
                put_char(' ');
                put_hex(out_buf[i * 10 + j]);
            }
            put_char('\n');
        }
        if (blk->memory) {
            put_str("scratch ");
            put_hex(checksum(vector_scratch, sizeof vector_scratch));
            put_char('\n');
        }
    }
    flush();
    return 0;
}
