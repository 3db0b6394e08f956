/* Freestanding SH-4 program: runs the instructions behind the runtime's
   helpers on a table of inputs and writes one text line per case to stdout.
   Built and run under qemu-sh4 by gen_helper_cases.py, which turns the lines
   into the checked-in table that the helper tests compare against. */
typedef unsigned int u32;

/* Linux on SH takes the call number in r3 (4 is write) and the arguments from r4 on, so the
   variables are pinned to those registers. The memory clobber makes the compiler store the text
   before the trap reads it. */
static void sys_write(const char* p, u32 n) {
  register u32 r3 __asm__("r3") = 4;
  register u32 r4 __asm__("r4") = 1;
  register const char* r5 __asm__("r5") = p;
  register u32 r6 __asm__("r6") = n;
  __asm__ volatile("trapa #0x13" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6) : "memory");
}

/* Number 1 is exit. The program has no caller to return to, so the loop keeps control from running
   past the end. */
static void sys_exit(u32 code) {
  register u32 r3 __asm__("r3") = 1;
  register u32 r4 __asm__("r4") = code;
  __asm__ volatile("trapa #0x13" : : "r"(r3), "r"(r4));
  for (;;) {}
}

/* put_str and put_hex append at len and end_line empties the buffer. Nothing checks the space; the
   longest lines, div1 and macl, take 4 + 7 * 9 + 1 = 68 bytes. */
static char line[256];
static u32 len;

static void put_str(const char* s) {
  while (*s) line[len++] = *s++;
}
/* Writes a space and then always eight digits, highest first: 31 becomes " 0000001f". The helper
   test splits at the spaces and reads each word as hex. */
static void put_hex(u32 v) {
  line[len++] = ' ';
  for (int i = 7; i >= 0; --i) line[len++] = "0123456789abcdef"[(v >> (i * 4)) & 15];
}
static void end_line(void) {
  line[len++] = '\n';
  sys_write(line, len);
  len = 0;
}

/* The fixed start value makes every run print the same numbers. All cases draw from this one
   state, so adding, removing or reordering draws changes the random inputs of the cases after
   them. */
static u32 seed = 0x12345678;
static u32 rnd(void) {
  seed = seed * 1664525u + 1013904223u;
  /* The low bits of such a generator repeat after short periods, so higher bits are mixed into
     them. Only the result is mixed; the state is not. */
  return seed ^ (seed >> 13);
}

/* Values around zero and the sign boundary, plus shift counts: 0xffffffe0 is -32 and 0xffffffe1 is
   -31. */
static const u32 edges[] = {0,          1,          2,          3,          0x7fffffff, 0x80000000, 0x80000001,
                            0xffffffff, 0xfffffffe, 0x12345678, 0xab34cdef, 0x87654321, 0x0000ffff, 0xffff0000,
                            31,         32,         0xffffffe0, 0xffffffe1, 0xffffffff, 100,        7};
#define NEDGE (sizeof edges / sizeof edges[0])

/* Indexes 0 to 20 give the fixed edges. Above that the index no longer matters, and the same index
   gives a new value at each call. */
static u32 pick(u32 i) { return i < NEDGE ? edges[i] : rnd(); }

static void do_addc(void) {
  for (u32 i = 0; i < 40; ++i) {
    u32 a = pick(i), b = pick((i * 7 + 3) % 48), t = i & 1, r = a, tt = t;
    /* SHLR moves bit 0 of tt into T as the carry in, and MOVT fetches the carry out. One block
       keeps other code away from T. For i = 7: 0xffffffff + 0x7fffffff + 1 gives 0x7fffffff with T
       = 1. */
    __asm__ volatile("shlr %1\n\taddc %2,%0\n\tmovt %1" : "+r"(r), "+r"(tt) : "r"(b) : "t");
    put_str("addc");
    put_hex(a);
    put_hex(b);
    put_hex(t);
    put_hex(r);
    put_hex(tt);
    end_line();
  }
}

static void do_cmpstr(void) {
  for (u32 i = 0; i < 30; ++i) {
    /* For odd i, b is a with one byte inverted, so three bytes still match and T must be 1. */
    u32 a = pick(i), b = (i & 1) ? (a ^ (0xff << ((i % 4) * 8))) : pick((i * 5 + 1) % 40), t;
    __asm__ volatile("cmp/str %1,%2\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
    put_str("cmpstr");
    put_hex(a);
    put_hex(b);
    put_hex(t);
    end_line();
  }
}

/* div0s n,m (or div0u), optionally T inverted, then k steps of div1 m,n;
   prints n and T after the steps. All in one asm block so that nothing the
   compiler emits between the steps can touch T. */
#define DIV1_RUN(PRE, FLIP, K) \
  __asm__ volatile(PRE FLIP ".rept " #K "\n\tdiv1 %2,%0\n\t.endr\n\tmovt %1" : "+r"(nn), "=&r"(tt) : "r"(m) : "t")
/* The repeat count is pasted into the assembler text, so it must be a literal; the switch turns
   the runtime k into one. The macro uses the caller's k, nn, tt and m by name. */
#define DIV1_K(PRE, FLIP)                   \
  switch (k) {                              \
    case 1: DIV1_RUN(PRE, FLIP, 1); break;  \
    case 2: DIV1_RUN(PRE, FLIP, 2); break;  \
    case 3: DIV1_RUN(PRE, FLIP, 3); break;  \
    default: DIV1_RUN(PRE, FLIP, 4); break; \
  }
#define DIV0S "div0s %2,%0\n\t"
#define DIV0U "div0u\n\t"
/* TST sets T when its operand is zero, so a T of 1 comes back as 0 and the reverse. This writes tt
   while m is still needed, hence the early-clobber mark on tt. */
#define FLIPT "movt %1\n\ttst %1,%1\n\t"

static void do_div1(void) {
  for (u32 i = 0; i < 48; ++i) {
    /* i % 4 fixes the whole variant: 0 is unsigned with 1 step, 1 signed with 2, 2 unsigned with T
       inverted and 3, 3 signed with T inverted and 4. */
    u32 n = pick(i), m = pick((i * 11 + 5) % 50), t0 = (i >> 1) & 1, k = 1 + i % 4, tt;
    u32 nn = n;
    if (i & 1) {
      if (t0) {
        DIV1_K(DIV0S, FLIPT)
      } else {
        DIV1_K(DIV0S, "")
      }
    } else {
      if (t0) {
        DIV1_K(DIV0U, FLIPT)
      } else {
        DIV1_K(DIV0U, "")
      }
    }
    put_str("div1");
    put_hex(n);
    put_hex(m);
    put_hex(i & 1);
    put_hex(t0);
    put_hex(k);
    put_hex(nn);
    put_hex(tt);
    end_line();
  }
}

/* The unsigned 32/32 division by DIV1 steps. */
static void do_udiv(void) {
  static const u32 pairs[][2] = {{100, 7}, {0xffffffff, 3}, {1, 1}, {0, 5}, {0x80000000, 2}, {12345678, 1000}};
  for (u32 i = 0; i < 6; ++i) {
    u32 q = pairs[i][0], d = pairs[i][1], hi = 0;
    /* Each ROTCL hands the next dividend bit to DIV1 through T and takes in the previous quotient
       bit. The last quotient bit is still in T after 32 rounds, so one more ROTCL is needed: 100 /
       7 gives 14. hi is not printed, as it may still need a correction to be the remainder. */
    __asm__ volatile("div0u\n\t.rept 32\n\trotcl %0\n\tdiv1 %2,%1\n\t.endr\n\trotcl %0"
                     : "+r"(q), "+r"(hi)
                     : "r"(d)
                     : "t");
    put_str("udiv");
    put_hex(pairs[i][0]);
    put_hex(d);
    put_hex(q);
    end_line();
  }
}

static void do_dmulu(void) {
  for (u32 i = 0; i < 20; ++i) {
    u32 a = pick(i), b = pick((i * 3 + 2) % 30), h, l;
    /* For i = 2 the product 2 * 0xfffffffe is 0x1fffffffc, so MACH is 1 and MACL 0xfffffffc. */
    __asm__ volatile("dmulu.l %2,%3\n\tsts mach,%0\n\tsts macl,%1"
                     : "=r"(h), "=r"(l)
                     : "r"(a), "r"(b)
                     : "mach", "macl");
    put_str("dmulu");
    put_hex(a);
    put_hex(b);
    put_hex(h);
    put_hex(l);
    end_line();
  }
}

static void do_macl(void) {
  /* Accumulators at and near the signed 48-bit limits, and some outside them: the last, 2^47, is
     one above the largest. Each row runs with S clear and then with S set. */
  static const u32 acc[][2] = {{0x00007fff, 0xffffffff}, {0xffff8000, 0x00000000}, {0, 0},
                               {0x12345678, 0x9abcdef0}, {0x00007fff, 0xfffffff0}, {0xffffffff, 0xffffffff},
                               {0x00008000, 0x00000000}};
  for (u32 i = 0; i < 42; ++i) {
    u32 ops[2] = {pick(i), pick((i * 13 + 7) % 45)};
    u32 s = i & 1, mh = acc[(i >> 1) % 7][0], ml = acc[(i >> 1) % 7][1], h, l;
    u32* pa = &ops[0];
    u32* pb = &ops[1];
    if (s)
      __asm__ volatile("sets");
    else
      __asm__ volatile("clrs");
    /* MAC.L reads its operands from memory and advances both pointers, so the values are printed
       from ops. The memory clobber ensures that ops is stored first. */
    __asm__ volatile("lds %4,mach\n\tlds %5,macl\n\tmac.l @%1+,@%0+\n\tsts mach,%2\n\tsts macl,%3"
                     : "+r"(pa), "+r"(pb), "=r"(h), "=r"(l)
                     : "r"(mh), "r"(ml)
                     : "mach", "macl", "memory");
    __asm__ volatile("clrs");
    put_str("macl");
    put_hex(ops[0]);
    put_hex(ops[1]);
    put_hex(s);
    put_hex(mh);
    put_hex(ml);
    put_hex(h);
    put_hex(l);
    end_line();
  }
}

static void do_shifts(void) {
  for (u32 i = 0; i < 48; ++i) {
    u32 v = pick(i), c = (i < 24) ? edges[i % NEDGE] : rnd(), a = v, l = v;
    /* Every fifth count is a small right shift, such as -5 for i = 5. From i = 24 on, the replaced
       count has still used up a random draw. */
    if (i % 5 == 0) c = (u32) - (int)(i % 33);
    __asm__ volatile("shad %1,%0" : "+r"(a) : "r"(c));
    /* The two differ on right shifts: for i = 16, 0xffffffe0 shifted by -32 gives 0xffffffff with
       SHAD and 0 with SHLD. */
    __asm__ volatile("shld %1,%0" : "+r"(l) : "r"(c));
    put_str("shift");
    put_hex(v);
    put_hex(c);
    put_hex(a);
    put_hex(l);
    end_line();
  }
}

/* Floating point: FPSCR is set explicitly (qemu starts elsewhere). */
static u32 ftrc_s(u32 bits) {
  u32 r, fpscr = 0x00040001; /* PR=0, RM=1, DN=1 */
  __asm__ volatile("lds %2,fpscr\n\tlds %1,fpul\n\tfsts fpul,fr2\n\tftrc fr2,fpul\n\tsts fpul,%0"
                   : "=r"(r)
                   : "r"(bits), "r"(fpscr)
                   : "fr2", "fpul");
  return r;
}

static u32 ftrc_d(u32 hi, u32 lo) {
  u32 r, fpscr = 0x00080001; /* PR=1 */
  /* Passing the halves as two words keeps their order independent of the byte order in memory. */
  u32 buf[2] = {hi, lo};
  u32* p = buf;
  /* With PR=1 and SZ=0, load the two halves as singles into fr2 (high) and fr3. */
  __asm__ volatile(
      "mov #0,r0\n\tlds r0,fpscr\n\tfmov.s @%1+,fr2\n\tfmov.s @%1+,fr3\n\tlds %2,fpscr\n\tftrc dr2,fpul\n\tsts fpul,%0"
      : "=r"(r), "+r"(p)
      : "r"(fpscr)
      : "r0", "fr2", "fr3", "fpul", "memory");
  return r;
}

static void do_ftrc(void) {
  static const u32 singles[] = {0x3fc00000, 0xbfc00000, 0x4f32d05e, 0xcf32d05e, 0x4effffff, 0x4f000000,
                                0xcf000000, 0xcf000001, 0x7f800000, 0xff800000, 0x00000001, 0x80000000,
                                0x3f7fffff, 0xbf7fffff, 0x4b000001, 0x42f6e979};
  for (u32 i = 0; i < sizeof singles / 4; ++i) {
    put_str("ftrcs");
    put_hex(singles[i]);
    put_hex(ftrc_s(singles[i]));
    end_line();
  }
  /* Doubles can hit the limits exactly: 0x41dfffff:ffc00000 is 2147483647, the largest result that
     fits, and 0xc1e00000:00200000 is -2147483649, one below the smallest. */
  static const u32 doubles[][2] = {{0x3ff80000, 0},          {0xbff80000, 0},         {0x41dfffff, 0xffc00000},
                                   {0x41e00000, 0},          {0xc1e00000, 0},         {0xc1e00000, 0x00200000},
                                   {0x7ff00000, 0},          {0xfff00000, 0},         {0x4202a05f, 0x20000000},
                                   {0xc202a05f, 0x20000000}, {0x3fefffff, 0xffffffff}};
  for (u32 i = 0; i < sizeof doubles / 8; ++i) {
    put_str("ftrcd");
    put_hex(doubles[i][0]);
    put_hex(doubles[i][1]);
    put_hex(ftrc_d(doubles[i][0], doubles[i][1]));
    end_line();
  }
}

/* FMAC, FDIV and FMUL with PR=0 under a given FPSCR (RM and DN). */
static u32 fop(u32 op, u32 fpscr, u32 a, u32 b, u32 c) {
  u32 r;
  /* 0 is FMAC, computing a * b + c, 1 is FDIV, computing a / b, and other values mean FMUL.
     Operands pass through FPUL as raw bits, so loading them rounds nothing. */
  if (op == 0) {
    __asm__ volatile(
        "lds %4,fpscr\n\tlds %1,fpul\n\tfsts fpul,fr0\n\tlds %2,fpul\n\tfsts fpul,fr1\n\t"
        "lds %3,fpul\n\tfsts fpul,fr2\n\tfmac fr0,fr1,fr2\n\tflds fr2,fpul\n\tsts fpul,%0"
        : "=r"(r)
        : "r"(a), "r"(b), "r"(c), "r"(fpscr)
        : "fr0", "fr1", "fr2", "fpul");
  } else if (op == 1) {
    __asm__ volatile(
        "lds %3,fpscr\n\tlds %1,fpul\n\tfsts fpul,fr0\n\tlds %2,fpul\n\tfsts fpul,fr1\n\t"
        "fdiv fr1,fr0\n\tflds fr0,fpul\n\tsts fpul,%0"
        : "=r"(r)
        : "r"(a), "r"(b), "r"(fpscr)
        : "fr0", "fr1", "fpul");
  } else {
    __asm__ volatile(
        "lds %3,fpscr\n\tlds %1,fpul\n\tfsts fpul,fr0\n\tlds %2,fpul\n\tfsts fpul,fr1\n\t"
        "fmul fr1,fr0\n\tflds fr0,fpul\n\tsts fpul,%0"
        : "=r"(r)
        : "r"(a), "r"(b), "r"(fpscr)
        : "fr0", "fr1", "fpul");
  }
  return r;
}

static void do_fops(void) {
  static const u32 vals[] = {0x3f800000, 0x40400000, 0x3eaaaaab, 0xbf800000, 0x3dcccccd, 0x4d800000, 0x00800000,
                             0x3f000000, 0x447a0000, 0xc0490fdb, 0x3f7fffff, 0x00400000, 0x33800000};
  static const u32 modes[] = {0x00000000, 0x00000001, 0x00040001, 0x00040000};
  /* 13 * 5 * 4 rounds of three lines make 780 of the program's 1041 cases. The helper test demands
     more than 1000, so there is little room to trim. The bound 13 must match the length of vals. */
  for (u32 i = 0; i < 13; ++i)
    for (u32 j = 0; j < 13; j += 3)
      for (u32 k = 0; k < 4; ++k) {
        u32 a = vals[i], b = vals[j], c = vals[(i + j) % 13], md = modes[k];
        put_str("fmac");
        put_hex(md);
        put_hex(a);
        put_hex(b);
        put_hex(c);
        put_hex(fop(0, md, a, b, c));
        end_line();
        put_str("fdiv");
        put_hex(md);
        put_hex(a);
        put_hex(b);
        put_hex(fop(1, md, a, b, 0));
        end_line();
        put_str("fmul");
        put_hex(md);
        put_hex(a);
        put_hex(b);
        put_hex(fop(2, md, a, b, 0));
        end_line();
      }
}

static u32 stack[16384] __attribute__((aligned(8)));
/* The stack grows down, so it starts one past the end. This is a variable holding that address,
   which is why the start code loads twice to fill r15. */
u32* const stack_top = stack + 16384;

static void run(void) {
  do_addc();
  do_cmpstr();
  do_div1();
  do_udiv();
  do_dmulu();
  do_macl();
  do_shifts();
  do_ftrc();
  do_fops();
  sys_exit(0);
}

void start_c(void) { run(); }

/* Entry has to be assembly because r15 must point to the stack before compiled code runs. The NOP
   fills the delay slot of JMP. */
__asm__(
    ".global _start\n_start:\n\tmov.l 1f,r15\n\tmov.l @r15,r15\n\tmov.l 2f,r0\n\tjmp @r0\n\tnop\n"
    "\t.align 2\n1:\t.long stack_top\n2:\t.long start_c\n");
