/*
 * Supplies text output and memory routines to programs without a C library. All text passes
 * through put_char into one static buffer, which is written to descriptor 1 at a newline or when
 * full; anything after the last newline waits for flush.
 */
#include "guest.h"

static char out_buf[512];
static u32 out_len;

void flush(void) {
    if (out_len) sys_write(1, out_buf, (int)out_len);
    out_len = 0;
}

void put_char(char c) {
    out_buf[out_len++] = c;
    if (out_len == sizeof out_buf || c == '\n') flush();
}

void put_str(const char* s) {
    while (*s) put_char(*s++);
}

void put_hex(u32 v) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 28; i >= 0; i -= 4) put_char(digits[(v >> i) & 15]);
}

void put_udec64(u64 v) {
    char t[24];
    int n = 0;
    /* Digits come out lowest first and are printed in reverse. Testing at the end makes zero print
       as "0". */
    do {
        t[n++] = (char)('0' + (int)(v % 10));
        v /= 10;
    } while (v);
    while (n) put_char(t[--n]);
}

void put_dec(s32 v) {
    if (v < 0) {
        put_char('-');
        /* Widening before negating lets -2147483648 print correctly. */
        put_udec64((u64)(-(s64)v));
    } else {
        put_udec64((u64)v);
    }
}

void* memcpy(void* d, const void* s, unsigned n) {
    u8* a = d;
    const u8* b = s;
    while (n--) *a++ = *b++;
    return d;
}

void* memmove(void* d, const void* s, unsigned n) {
    u8* a = d;
    const u8* b = s;
    /* Copying upwards is right only when the destination lies below the source; otherwise
       overlapping bytes would be overwritten before being read. */
    if (a < b) {
        while (n--) *a++ = *b++;
    } else {
        while (n--) a[n] = b[n];
    }
    return d;
}

void* memset(void* d, int c, unsigned n) {
    u8* a = d;
    while (n--) *a++ = (u8)c;
    return d;
}

int memcmp(const void* x, const void* y, unsigned n) {
    const u8* a = x;
    const u8* b = y;
    for (; n; --n, ++a, ++b)
        if (*a != *b) return *a - *b;
    return 0;
}
