/* The test title's graphics part: display lists of every list type (opaque,
 * opaque modifier volume, translucent, translucent modifier volume,
 * punch-through) sent to the tile accelerator three ways, by 32-bit stores,
 * by store-queue bursts and by channel-2 DMA; each time it waits for every
 * list's end interrupt, starts a render and waits for its end. Then a YUV
 * macroblock by channel-2 DMA and a direct texture store, both read back
 * from video memory. Each result is a check on the serial port. */

typedef unsigned int u32;
typedef unsigned char u8;
typedef void (*check_fn)(const char *name, u32 value, u32 expected);

#define REG32(a) (*(volatile u32 *)(a))

void serial_text(const char *s);
void serial_hex(u32 v);
void serial_put(u32 c);
void gfx_irq(void);
void gfx_ta_stores(const u32 *words, u32 count);
void gfx_sq_units(const u32 *units, u32 count);
u32 gfx_wait(u32 bits);
void cpu_sleep(void);
extern volatile u32 gfx_seen, gfx_irqs;

/* System ASIC interrupts. */
#define ISTNRM 0xa05f6900u
#define IML6NRM 0xa05f6930u
#define IRQ_RENDER ((1u << 0) | (1u << 1) | (1u << 2))
#define IRQ_YUV (1u << 6)
#define IRQ_LISTS ((1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 21))
#define IRQ_CH2 (1u << 19)
#define IRQ_ALL (IRQ_RENDER | IRQ_YUV | IRQ_LISTS | IRQ_CH2)
#define HANDLER_WORD 0x8c000658u

/* PowerVR core. */
#define STARTRENDER 0xa05f8014u
#define PARAM_BASE 0xa05f8020u
#define REGION_BASE 0xa05f802cu
#define FB_R_SOF1 0xa05f8050u
#define FB_W_SOF1 0xa05f8060u
#define TA_OL_BASE 0xa05f8124u
#define TA_ISP_BASE 0xa05f8128u
#define TA_ITP_CURRENT 0xa05f8138u
#define TA_LIST_INIT 0xa05f8144u
#define TA_YUV_TEX_BASE 0xa05f8148u
#define TA_YUV_TEX_CTRL 0xa05f814cu
#define TA_YUV_TEX_CNT 0xa05f8150u
#define TA_YUV 0x10800000u
#define TA_TEXTURE 0xb1000000u
#define VRAM64 0xa4000000u

/* Channel-2 DMA: the SH-4 side and the system block. */
#define SAR2 0xffa00020u
#define DMATCR2 0xffa00028u
#define CHCR2 0xffa0002cu
#define DMAOR 0xffa00040u
#define C2DSTAT 0xa05f6800u
#define C2DLEN 0xa05f6804u
#define C2DST 0xa05f6808u
#define QACR0 0xff000038u

/* Parameter control words. */
#define PCW(type, list, flags) ((u32)(type) << 29 | (u32)(list) << 24 | (flags))
#define END_OF_STRIP (1u << 28)
#define TWO_VOLUMES (1u << 6)
#define COLOUR(t) ((u32)(t) << 4)
#define TEXTURED (1u << 3)
#define P_END 0
#define P_POLYGON 4
#define P_SPRITE 5
#define P_VERTEX 7

#define MAX_UNITS 160
static u32 list_words[MAX_UNITS * 8] __attribute__((aligned(32)));
static u32 units;
static u8 yuv_block[384] __attribute__((aligned(32)));

/* The bits of a small non-negative integer as a single-precision float. */
static u32 fbits(u32 n) {
  if (n == 0) return 0;
  u32 e = 0;
  while ((n >> e) > 1) ++e;
  return (127 + e) << 23 | ((n << (23 - e)) & 0x7fffffu);
}

static u32 *unit(u32 w0) {
  u32 *u = &list_words[units++ * 8];
  u[0] = w0;
  for (u32 i = 1; i < 8; ++i) u[i] = 0;
  return u;
}

/* A 32-byte vertex at (x, y) with a packed colour. */
static void vertex(u32 x, u32 y, u32 argb, u32 last) {
  u32 *u = unit(PCW(P_VERTEX, 0, last ? END_OF_STRIP : 0));
  u[1] = fbits(x);
  u[2] = fbits(y);
  u[3] = 0x3f800000u; /* 1/w = 1 */
  u[6] = argb;
}

/* A 64-byte vertex: position in the first unit, the rest in the second. */
static void vertex64(u32 x, u32 y, u32 last) {
  u32 *u = unit(PCW(P_VERTEX, 0, last ? END_OF_STRIP : 0));
  u[1] = fbits(x);
  u[2] = fbits(y);
  u[3] = 0x3f000000u;
  u32 *v = unit(0x3f800000u); /* second half: colours as floats, A R G B */
  v[1] = 0x3f800000u;
  v[2] = 0x3f000000u;
  v[3] = 0;
}

/* Three corners of a sprite or a modifier-volume triangle, 64 bytes. */
static void corners(u32 x, u32 y, u32 w, u32 h) {
  u32 *u = unit(PCW(P_VERTEX, 0, END_OF_STRIP));
  u[1] = fbits(x), u[2] = fbits(y), u[3] = 0x3f800000u;
  u[4] = fbits(x + w), u[5] = fbits(y), u[6] = 0x3f800000u;
  u[7] = fbits(x + w);
  u32 *v = unit(fbits(y + h));
  v[1] = 0x3f800000u;
  v[2] = fbits(x);
  v[3] = fbits(y + h);
}

/* Every list type, with 32- and 64-byte globals and vertices, and a row of
 * extra sprites in the translucent list. Returns the number of units. */
static u32 build_lists(u32 sprites) {
  units = 0;
  /* Opaque: a packed strip, then a textured strip with floating colours. */
  unit(PCW(P_POLYGON, 0, COLOUR(0)));
  vertex(100, 100, 0xffff0000u, 0);
  vertex(200, 100, 0xff00ff00u, 0);
  vertex(150, 180, 0xff0000ffu, 1);
  unit(PCW(P_POLYGON, 0, TEXTURED | COLOUR(1)));
  vertex64(300, 100, 0);
  vertex64(400, 100, 0);
  vertex64(350, 180, 1);
  unit(PCW(P_END, 0, 0));
  /* Opaque modifier volume: one triangle. */
  unit(PCW(P_POLYGON, 1, 0));
  corners(100, 100, 60, 60);
  unit(PCW(P_END, 0, 0));
  /* Translucent: intensity with two volumes (a 64-byte global), sprites. */
  unit(PCW(P_POLYGON, 2, TWO_VOLUMES | COLOUR(2)));
  unit(0x3f800000u);
  vertex(100, 300, 0x80ffffffu, 0);
  vertex(200, 300, 0x80ffffffu, 0);
  vertex(150, 380, 0x80ffffffu, 1);
  for (u32 i = 0; i <= sprites; ++i) {
    u32 *g = unit(PCW(P_SPRITE, 2, 0));
    g[4] = 0x80000000u | (i * 0x0b1d2f);
    corners(20 + 30 * (i % 20), 390 + 30 * (i / 20), 24, 24);
  }
  unit(PCW(P_END, 0, 0));
  /* Translucent modifier volume. */
  unit(PCW(P_POLYGON, 3, 0));
  corners(300, 300, 60, 60);
  unit(PCW(P_END, 0, 0));
  /* Punch-through. */
  unit(PCW(P_POLYGON, 4, COLOUR(0)));
  vertex(500, 100, 0xffffffffu, 0);
  vertex(600, 100, 0xffffffffu, 0);
  vertex(550, 180, 0xffffffffu, 1);
  unit(PCW(P_END, 0, 0));
  return units;
}

static void list_init(void) {
  REG32(TA_OL_BASE) = 0x00100000u;
  REG32(TA_ISP_BASE) = 0x00200000u;
  REG32(TA_LIST_INIT) = 0x80000000u;
  (void)REG32(TA_LIST_INIT);
}

/* The render of what the TA holds, and its end. */
static void render(check_fn check, const char *name) {
  REG32(PARAM_BASE) = 0x00200000u;
  REG32(REGION_BASE) = 0x00180000u;
  REG32(FB_W_SOF1) = 0x00600000u;
  REG32(STARTRENDER) = 1;
  check(name, gfx_wait(IRQ_RENDER), IRQ_RENDER);
  /* The end of render comes a fixed time after the start, and where the start
   * falls depends on how the code before it counts its cycles; one more sleep
   * goes on to the next scan line, whose time does not. */
  cpu_sleep();
  REG32(FB_R_SOF1) = 0x00600000u;
}

/* The two send loops are in assembly (gfx.S): for them this compiler (GCC 12
 * for SH-4, -O1) put the test of the count before the first pass on a T bit
 * that nothing had set (after SHLL2, which leaves T), so the loop ran by
 * chance or not at all. */
static void by_stores(check_fn check) {
  const u32 n = build_lists(0);
  list_init();
  gfx_seen = 0;
  gfx_ta_stores(list_words, n * 8);
  check("gfx stores: list ends", gfx_wait(IRQ_LISTS), IRQ_LISTS);
  check("gfx stores: units counted", REG32(TA_ITP_CURRENT), 0x00200000u + units * 32);
  render(check, "gfx stores: end of render");
}

static void by_store_queues(check_fn check) {
  const u32 n = build_lists(0);
  list_init();
  gfx_seen = 0;
  REG32(QACR0) = 0x10; /* area 4: the TA */
  gfx_sq_units(list_words, n);
  check("gfx store queues: list ends", gfx_wait(IRQ_LISTS), IRQ_LISTS);
  check("gfx store queues: units counted", REG32(TA_ITP_CURRENT), 0x00200000u + units * 32);
  render(check, "gfx store queues: end of render");
}

/* Channel 2 of the SH-4 DMA controller gives the source; the system block
 * moves the data and ends the channel. */
static void ch2_dma(const void *src, u32 dst, u32 bytes) {
  REG32(CHCR2) = 0;
  REG32(SAR2) = (u32)src & 0x1fffffffu;
  REG32(DMATCR2) = bytes / 32;
  REG32(CHCR2) = 0x12c1; /* 32-byte units, external request, enabled */
  REG32(DMAOR) = 0x8201;
  REG32(C2DSTAT) = dst;
  REG32(C2DLEN) = bytes;
  REG32(C2DST) = 1;
}

static void by_dma(check_fn check) {
  (void)build_lists(40);
  list_init();
  gfx_seen = 0;
  ch2_dma(list_words, 0x10000000u, units * 32);
  check("gfx dma: list ends and transfer end", gfx_wait(IRQ_LISTS | IRQ_CH2), IRQ_LISTS | IRQ_CH2);
  check("gfx dma: length left", REG32(C2DLEN), 0);
  check("gfx dma: channel ended", REG32(CHCR2) & 2u, 2u);
  check("gfx dma: units counted", REG32(TA_ITP_CURRENT), 0x00200000u + units * 32);
  render(check, "gfx dma: end of render");
}

/* One 4:2:0 macroblock into a one-macroblock frame; the texel pair at row 1,
 * columns 10 and 11 is U and V at (0, 5) and luma at (1, 10) and (1, 11),
 * which lie in the top-right 8x8 block. */
static void yuv_and_texture(check_fn check) {
  for (u32 i = 0; i < 384; ++i) yuv_block[i] = (u8)(i * 7 + 3);
  REG32(TA_YUV_TEX_BASE) = 0x00400000u;
  REG32(TA_YUV_TEX_CTRL) = 0;
  gfx_seen = 0;
  ch2_dma(yuv_block, TA_YUV, 384);
  check("gfx yuv: end interrupts", gfx_wait(IRQ_YUV | IRQ_CH2), IRQ_YUV | IRQ_CH2);
  check("gfx yuv: macroblock count wrapped", REG32(TA_YUV_TEX_CNT), 0);
  const u32 u = yuv_block[5], v = yuv_block[64 + 5];
  const u32 y0 = yuv_block[128 + 64 + 1 * 8 + 2], y1 = yuv_block[128 + 64 + 1 * 8 + 3];
  check("gfx yuv: texel pair", REG32(VRAM64 + 0x00400000u + 1 * 32 + 10 * 2), y1 << 24 | v << 16 | y0 << 8 | u);

  REG32(TA_TEXTURE + 0x00500040u) = 0x1234abcdu;
  check("gfx direct texture store", REG32(VRAM64 + 0x00500040u), 0x1234abcdu);
}

void gfx_run(check_fn check) {
  const u32 handler = REG32(HANDLER_WORD);
  REG32(HANDLER_WORD) = (u32)gfx_irq;
  REG32(ISTNRM) = IRQ_ALL;
  REG32(IML6NRM) |= IRQ_ALL;
  gfx_irqs = 0;

  by_stores(check);
  by_store_queues(check);
  by_dma(check);
  yuv_and_texture(check);

  REG32(IML6NRM) &= ~IRQ_ALL;
  REG32(HANDLER_WORD) = handler;
  serial_text("gfx: ");
  serial_hex(gfx_irqs);
  serial_text(" interrupts taken\n");
}
