// What the freestanding test programs have instead of a C library.
#pragma once

typedef unsigned int u32;
typedef int s32;
typedef unsigned char u8;
// Plain char is unsigned under the ARM ABI, so signed has to be spelled out.
typedef signed char s8;
typedef unsigned long long u64;
typedef long long s64;

int sys_write(int fd, const void* buffer, int length);
void sys_exit(int status) __attribute__((noreturn));

// GCC may call these four even in freestanding code, for example to copy a structure, so names and
// signatures must stay standard.
void* memcpy(void* d, const void* s, unsigned n);
void* memset(void* d, int c, unsigned n);
void* memmove(void* d, const void* s, unsigned n);
int memcmp(const void* a, const void* b, unsigned n);

void put_str(const char* s);
void put_char(char c);
void put_hex(u32 v);          // 8 digits
void put_dec(s32 v);
void put_udec64(u64 v);
void flush(void);
