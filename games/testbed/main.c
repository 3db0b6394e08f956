/* The test title's main flow: sets up the vectors, reads its data file off
 * the disc (io.c), runs one check per routine and prints each result on the
 * serial port, then runs three tasks and an idle task switched by kernel
 * calls and by the timer, polls the controller for a number of frames (with
 * the memory-card save on a press of A), starts its sound driver on the
 * sound CPU (sound.c), has it start a tune (tune.c), sends display lists to
 * the graphics core and renders them (gfx.c), renders a scene with textures
 * and a render to a texture (scene.c), prints how many checks passed,
 * shows that scene at every vertical blank with what the player does in it
 * for as long as someone plays (pad.c), waits for the tune to end, and
 * returns from the entry function. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32 *)(a))
#define REG16(a) (*(volatile u16 *)(a))
#define REG8(a) (*(volatile u8 *)(a))

/* One word for both kinds of event: it reads 0x160 after a trapa and 0x400 after the timer's
   interrupt. */
#define K_EVENT REG32(0x8c102264)
#define K_CURRENT REG32(0x8c119e74)

/* Routines in assembly. */
void serial_setup(void);
void serial_put(u32 c);
int serial_get(u32 passes);
void serial_text(const char *s);
void serial_hex(u32 v);
u32 critical(u32 (*fn)(u32), u32 arg);
u32 callback_double(u32 v);
u32 fp_pairs(const u32 *src, u32 *dst, u32 pairs);
u32 call_pointer(u32 v);
u32 trunc_table(const u32 *values, u32 count, u32 *out);
void float_mix(const u32 *ab, u32 *out, u32 integer);
u32 fp_mode_run(u32 v);
u32 system_loop(void);
int find_word(const u32 *words, u32 value, u32 count);
u32 clamp_base(int v);
u32 state_step(const u32 *flags);
u32 state_inner(u32 count);
u32 reset_and_jump(u32 *words);
u32 cache_ram_on(void);
void sq_burst(u32 *dst, u32 first);
void sq_transfer(const u32 *src, u32 blocks, u32 *dst);
u32 via_trampoline(u32 v);
u32 cache_walk(void *lines, u32 count);
void block_copy(void *dst, const void *src, u32 units, u32 kind);
u32 to_bcd(u32 v);
u32 from_bcd(u32 v);
void g2_fifo_wait(void);
u32 raise_traps(void);
u32 k_port_bits(void);
u32 k_new_frame(u32 *stack, u32 size, void (*start)(u32), u32 arg);
void k_switch_fp(u32 *record);
void k_switch(u32 *record);
void yield_given(u32 *record);
u32 k_wait_tick(void);
void k_idle(u32);
void k_trap_handler(void);
void k_tick_handler(void);
void fp_load(const u32 *words);
void enter_vector(u32 vector);
/* The value of low_routine_size is the symbol's address, not what is stored there, so it is cast
   to a number and never read through. */
extern char low_routine[], low_routine_size[];
void fp_store(u32 *words);
void irq_dispatch(void);
void disc_report(void);
void maple_run(void);
void sound_run(void);
void sound_tune_start(void);
void sound_tune_end(void);
void gfx_run(void (*check)(const char *, u32, u32));
void scene_run(void (*check)(const char *, u32, u32));
void pad_run(void);
void extra_frames(void);

extern u32 idle_passes, tick_count, preempt_to, preempt_count, trap_number, trap_count, trap_spc, boot_resume;
extern char raise_traps_after[];
extern u32 crit_nest, crit_level, sys_busy[4], sys_sum, current_object, sq_hook_calls;
extern u32 oc_source[128];
extern const u16 digit_weights[4], bit_masks[4];
extern char vectors_load[], bss_start[], bss_end[];
extern char boot_resume_point[];

/* Task records: the first word is the saved stack pointer. */
u32 task_boot[2], task_a[2], task_b[2], task_idle[2];

/* Shared with the graphics and scene parts, which are handed check as a pointer, so their results
   count in the same totals. */
static u32 failures;
static u32 checks;

static void line_end(void) { serial_put('\n'); }

/* Prints and counts every result but never stops the run, so a mismatch still lets the later
   checks go on; the expected value is printed only on a mismatch. */
static void check(const char *name, u32 value, u32 expected) {
  serial_text("check ");
  serial_text(name);
  serial_text(": ");
  serial_hex(value);
  ++checks;
  if (value == expected) {
    serial_text(" ok");
  } else {
    ++failures;
    serial_text(" FAIL, expected ");
    serial_hex(expected);
  }
  line_end();
}

/* Leaves both counters alone, so a value printed here cannot change the summary. */
static void show(const char *name, u32 value) {
  serial_text("value ");
  serial_text(name);
  serial_text(": ");
  serial_hex(value);
  line_end();
}

/* The volatile destination forces every byte store to be made and keeps the compiler from turning
   the loop into a memcpy call. */
static void __attribute__((noinline)) copy_bytes(char *dst, const char *src, u32 n) {
  volatile char *to = dst;
  for (u32 i = 0; i < n; ++i) to[i] = src[i];
}

/* Runs before the kernel: clears the zero-initialised data, puts the vector
 * pieces in place and names the handlers. */
void title_setup(void) {
  /* Clearing comes first so that it cannot wipe anything stored below; the end address is
     exclusive. */
  for (char *p = bss_start; p < bss_end; ++p) *p = 0;
  static const u32 pieces[4][2] = {{0x000, 0x28}, {0x100, 0x38}, {0x400, 0x38}, {0x600, 0x5c}};
  /* Each pair is an offset and a length in bytes, the offset being the same in source and
     destination: the third copies 0x38 bytes to 0x8c000400-0x8c000437. The gaps between pieces are
     left as they were. */
  for (u32 i = 0; i < 4; ++i)
    copy_bytes((char *)(0x8c000000u + pieces[i][0]), vectors_load + pieces[i][0], pieces[i][1]);
  /* These stores must follow the copies, since each address is the last word of a copied piece:
     0x100 + 0x38 ends at 0x138, just past 0x134, and 0x600 + 0x5c ends at 0x65c, just past 0x658. */
  REG32(0x8c000134) = (u32)k_trap_handler;
  REG32(0x8c000434) = (u32)k_trap_handler;
  /* scene_run and pad_run save this word, put in a handler of their own and restore it on leaving. */
  REG32(0x8c000658) = (u32)irq_dispatch;
  boot_resume = (u32)boot_resume_point;
}

static u32 words_a[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
static u32 words_b[8];
static u32 object[160];
/* A store queue writes 32 bytes at a time to a 32-byte boundary, hence the alignment; 16 words
   make the two blocks that sq_transfer is given. */
static u32 sq_area[16] __attribute__((aligned(32)));
static u32 sq_source[16] __attribute__((aligned(32)));
static u32 sq_dest[16] __attribute__((aligned(32)));
/* 128 bytes, aligned: the four 32-byte cache lines that cache_walk is told to visit. */
static u32 lines[32] __attribute__((aligned(32)));

static void routine_checks(void) {
  check("critical section", critical(callback_double, 21), 42);
  check("critical nesting back to 0", crit_nest, 0);
  check("critical kept level", crit_level, 15);

  /* Cleared first, so that the count of equal words can reach 8 only if the four pairs were really
     written. */
  for (u32 i = 0; i < 8; ++i) words_b[i] = 0;
  check("pair moves", fp_pairs(words_a, words_b, 4), 4);
  u32 same = 0;
  for (u32 i = 0; i < 8; ++i) same += words_a[i] == words_b[i];
  check("pair moves copied", same, 8);

  check("pointer call", call_pointer(5), 10);

  /* 3e9 and -3e9 lie outside a signed 32-bit integer and NaN has no integer value; the results,
     two words for each input, are printed and not compared. */
  static const u32 floats[5] = {0x3fc00000u /* 1.5 */, 0xc0200000u /* -2.5 */, 0x4f32d05eu /* 3e9 */,
                                0x7fc00000u /* NaN */, 0xcf32d05eu /* -3e9 */};
  static u32 truncs[10];
  show("ftrc sum", trunc_table(floats, 5, truncs));
  for (u32 i = 0; i < 10; ++i) show("ftrc", truncs[i]);

  static const u32 pair1[2] = {0x40400000u /* 3 */, 0x3fc00000u /* 1.5 */};
  static const u32 pair2[2] = {0x7fc00000u /* NaN */, 0x3f800000u /* 1 */};
  static u32 mix[7];
  float_mix(pair1, mix, 7);
  for (u32 i = 0; i < 7; ++i) show("float mix", mix[i]);
  check("fcmp/gt 3 > 1.5", mix[5], 1);
  float_mix(pair2, mix, (u32)-7);
  for (u32 i = 0; i < 7; ++i) show("float mix nan", mix[i]);
  check("fcmp/gt with nan", mix[5], 0);
  check("fcmp/eq with nan", mix[6], 0);
  show("fp mode run", fp_mode_run(10));

  sys_busy[0] = sys_busy[1] = sys_busy[2] = sys_busy[3] = 0;
  sys_sum = 0;
  check("system loop", system_loop(), 381);

  check("find word", find_word(words_a, 0x66, 8), 5);
  check("find word missing", find_word(words_a, 0x99, 8), (u32)-1);

  /* Byte offset 516 is word 129. With 100 there, 5 gives 105, while -1 gives the largest positive
     integer and not 99. current_object must be set before the call. */
  object[516 / 4] = 100;
  current_object = (u32)object;
  check("clamp base", clamp_base(5), 105);
  check("clamp base negative", clamp_base(-1), 0x7fffffff);

  static const u32 flags[4] = {1, 0, 1, 1};
  check("state step", state_step(flags), 9);
  check("state inner", state_inner(2), 6);

  /* words_b still holds the nonzero copies made by the pair moves, so the zeros counted below come
     from this call. */
  check("reset and jump", reset_and_jump(words_b), 761);
  u32 cleared = 0;
  for (u32 i = 0; i < 8; ++i) cleared += words_b[i] == 0;
  check("reset words", cleared, 8);

  u32 sum = 0;
  for (u32 i = 0; i < 128; ++i) sum += oc_source[i];
  check("operand-cache ram", cache_ram_on(), sum);

  /* Each word is the one before plus 0x01010101, so word 7 is 0x18181818. */
  sq_burst(sq_area, 0x11111111u);
  check("store queue word 0", sq_area[0], 0x11111111u);
  check("store queue word 7", sq_area[7], 0x11111111u + 7 * 0x01010101u);

  for (u32 i = 0; i < 16; ++i) sq_source[i] = 0xa5000000u + i * 3;
  /* Reset here so that the 5 expected below counts this transfer alone. */
  sq_hook_calls = 0;
  sq_transfer(sq_source, 2, sq_dest);
  same = 0;
  for (u32 i = 0; i < 16; ++i) same += sq_source[i] == sq_dest[i];
  check("store queue transfer", same, 16);
  check("store queue hooks", sq_hook_calls, 5);

  check("trampoline", via_trampoline(7), 14);
  show("cache walk ccr", cache_walk(lines, 4));

  static u32 src[6] = {0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10, 0x11121314, 0x15161718};
  static u32 dst[6];
  block_copy(dst, src, 6, 4);
  check("block copy longs", dst[5], 0x15161718);
  for (u32 i = 0; i < 6; ++i) dst[i] = 0;
  block_copy(dst, src, 5, 2);
  /* Five 2-byte units end halfway through dst[2]. As & binds tighter than |, the expected value is
     0x0b0c in the low half joined with dst[2]'s own upper half. */
  check("block copy words", dst[2], 0x0000090a0b0cu & 0xffffu | (dst[2] & 0xffff0000u));
  for (u32 i = 0; i < 6; ++i) dst[i] = 0;
  block_copy(dst, src, 7, 1);
  /* Seven bytes fill dst[0] and, in little-endian order, the low three bytes of dst[1]; the top
     byte must keep the zero just written. */
  check("block copy bytes", dst[1], 0x00060708);

  check("to bcd", to_bcd(59), 0x59);
  check("to bcd 7", to_bcd(7), 0x07);
  check("from bcd", from_bcd(0x59), 59);
  check("serial receive with nothing sent", (u32)serial_get(100), (u32)-1);
  g2_fifo_wait();
  check("traps taken", raise_traps(), 2);
  check("trap number (TRA, the number times 4)", trap_number, 0x30 << 2);
  check("trap's saved pc: the instruction after the trapa", trap_spc, (u32)raise_traps_after);
  check("exception code", K_EVENT, 0x160);
  show("port bits", k_port_bits());

  /* The vectors entered without an exception: each handler's RTE then ends
   * no exception and returns to enter_vector. */
  copy_bytes((char *)0x8c004000, low_routine, (u32)low_routine_size);
  /* Zeroed so that the 0x160 left by the traps cannot pass the next check. EXPEVT itself still
     holds that code, because enter_vector raises no exception. The count of 3 below likewise
     builds on the two traps taken above. */
  K_EVENT = 0;
  enter_vector(0x8c000400);
  check("tlb-miss entry stores EXPEVT", K_EVENT, 0x160);
  check("tlb-miss entry reaches the trap handler", trap_count, 3);
  /* 0xac004000 is the uncached address of the memory at 0x8c004000, where the routine was copied;
     the values it was called with are read back from the two words at 0x8c004100. */
  REG32(0x8c004100) = 0;
  enter_vector(0x8c000004);
  check("vector stub 0x004 calls 0xac004000 with 0x200", REG32(0x8c004100), 0x200);
  check("vector stub 0x004 calls 0xac004000 with 3", REG32(0x8c004104), 3);
  u32 ticks = tick_count;
  REG32(0x8c004100) = 0;
  enter_vector(0x8c00060c);
  check("vector stub 0x60c calls 0xac004000 with 2", REG32(0x8c004104), 2);
  check("vector stub 0x60c goes on to the interrupt handler", tick_count - ticks, 1);
  check("table read as data", (u32)digit_weights[2] + bit_masks[2], 0x8c20 + 0xff);
}

/* The tasks. */
static u32 pattern_b[32], junk[32], kept_b[32];

/* k_switch returns only when something switches back to task a, here the timer while task b waits.
   The junk then overwrites the floating-point registers, so task b can get its pattern back only
   from what the switch saved. */
static void __attribute__((noinline)) a_depth3(u32 round) {
  show("task a in depth 3, round", round);
  k_switch(task_b);
  show("task a back in depth 3, round", round);
  fp_load(junk);
}

static void __attribute__((noinline)) a_depth2(u32 round) {
  a_depth3(round);
  k_switch_fp(task_b);
  show("task a back in depth 2, round", round);
}

static void __attribute__((noinline)) a_depth1(u32 round) { a_depth2(round); }

static void task_a_main(u32 arg) {
  for (u32 round = arg;; ++round) a_depth1(round);
}

static void __attribute__((noinline)) b_depth2(u32 round) {
  /* The values differ from register to register, and for any one register from round to round, so
     neither a mixed-up bank nor a leftover from the last round can match. */
  for (u32 i = 0; i < 32; ++i) pattern_b[i] = 0x3f800000u + (round << 16) + i * 0x1000u;
  fp_load(pattern_b);
  /* Named only after the pattern is loaded: the tick awaited next switches to task a, and the
     registers must hold the pattern by then. */
  preempt_to = (u32)task_a;
  k_wait_tick();
  fp_store(kept_b);
  u32 same = 0;
  for (u32 i = 0; i < 32; ++i) same += kept_b[i] == pattern_b[i];
  check("task b registers kept across the timer switch", same, 32);
  /* The next tick during the idle task now goes to the boot task, which ends the round in tasks. */
  preempt_to = (u32)task_boot;
  k_switch(task_idle);
  show("task b back from idle, round", round);
}

static void __attribute__((noinline)) b_depth1(u32 round) { b_depth2(round); }

static void task_b_main(u32 arg) {
  for (u32 round = arg;; ++round) b_depth1(round);
}

static u32 stack_a[1024] __attribute__((aligned(8)));
static u32 stack_b[1024] __attribute__((aligned(8)));
static u32 stack_idle[256] __attribute__((aligned(8)));

static void tasks(void) {
  for (u32 i = 0; i < 32; ++i) junk[i] = 0xdead0000u + i;
  task_a[0] = k_new_frame(stack_a, sizeof stack_a, task_a_main, 0);
  task_b[0] = k_new_frame(stack_b, sizeof stack_b, task_b_main, 0);
  task_idle[0] = k_new_frame(stack_idle, sizeof stack_idle, k_idle, 0);
  /* The first frame takes 260 bytes, so in a 4096-byte stack the saved pointer starts at offset
     3836; the start function sits 28 bytes below the top. */
  check("new frame", task_a[0], (u32)stack_a + sizeof stack_a - 260);
  check("new frame start", ((u32 *)((u32)stack_a + sizeof stack_a))[-7], (u32)task_a_main);

  /* Timer channel 0: Pck/4, underflow interrupt at priority 8. */
  REG8(0xffd80004) = 0;
  /* The reload value and the counter: counting from 3000 through 0 to the underflow takes 3001
     counts, or 12004 peripheral clocks at Pck/4. */
  REG32(0xffd80008) = 3000;
  REG32(0xffd8000c) = 3000;
  REG16(0xffd80010) = 0x0020;
  REG16(0xffd00004) = 0x8000;
  /* Started last, once the task frames, the period and the interrupt priority are in place. */
  REG8(0xffd80004) = 1;

  /* One round goes boot, a, b, by timer to a, back to b, idle, and by timer to boot: two timer
     switches a round, hence the 6 expected below. */
  for (u32 round = 0; round < 3; ++round) {
    k_switch_fp(task_a);
    show("boot task back, round", round);
  }
  check("boot task current", K_CURRENT, (u32)task_boot);
  k_switch(task_boot);
  check("switch to itself", K_CURRENT, (u32)task_boot);
  /* Task b is suspended in its switch to idle, past its own comparison, and refills pattern_b
     before using it again, so both arrays can be reused here. */
  for (u32 i = 0; i < 32; ++i) pattern_b[i] = 0x40000000u + i * 0x00010000u;
  fp_load(pattern_b);
  k_switch_fp(task_boot);
  fp_store(kept_b);
  u32 same = 0;
  for (u32 i = 0; i < 32; ++i) same += kept_b[i] == pattern_b[i];
  check("kind-0 switch to itself keeps both banks", same, 32);
  /* A new base value, so that registers left from the test before cannot pass this one. */
  for (u32 i = 0; i < 32; ++i) pattern_b[i] = 0x41000000u + i * 0x00010000u;
  fp_load(pattern_b);
  k_switch(task_boot);
  fp_store(kept_b);
  same = 0;
  for (u32 i = 0; i < 32; ++i) same += kept_b[i] == pattern_b[i];
  check("kind-1 switch leaves both banks", same, 32);
  yield_given(task_boot);
  check("third entry to itself", K_CURRENT, (u32)task_boot);
  /* Stops the timer first, so that the counts read below no longer move. */
  REG8(0xffd80004) = 0;
  check("timer switches", preempt_count, 6);
  check("interrupt code", K_EVENT, 0x400);
  show("idle passes", idle_passes);
}

void title_main(void) {
  serial_setup();
  serial_text("testbed: start\n");
  disc_report();
  routine_checks();
  tasks();
  maple_run();
  sound_run();
  /* Needs the driver that sound_run started; the tune then plays while the graphics, scene and
     controller parts run. */
  sound_tune_start();
  gfx_run(check);
  scene_run(check);
  /* Every check is made by now: the summary comes before the part that a
   * player may keep going until the window is closed. */
  serial_text("testbed: ");
  /* Both totals are printed in hexadecimal, like the values in the checks. */
  serial_hex(checks);
  serial_text(" checks, ");
  serial_hex(failures);
  serial_text(" failed\n");
  pad_run();
  sound_tune_end();
  extra_frames();
}
