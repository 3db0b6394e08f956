/* The test title's scene: two renders that make a picture. Textures are
 * written into video memory first (RGB565 twiddled, ARGB4444 linear with an
 * alpha circle, 8-bit palette with an ARGB8888 palette), and a background
 * plane is described there. The first render goes to a 64x64 RGB565 texture
 * (FB_W_SOF1 bit 24); the second, to the screen, draws opaque geometry
 * (a Gouraud quad, textured sprites in the three formats, a bar behind them
 * by depth), the first render's texture on a sprite, a punch-through sprite
 * cut by its texture's alpha, and two translucent triangles sent nearest
 * first. The lists go by 32-bit TA stores; each list end and render end is
 * a check on the serial port. Nothing is drawn headless: a windowed run (or
 * ta-render over the renders' dumps) shows the picture.
 *
 * The controller part (pad.c) then shows the same scene at every frame, with
 * what the player does in it (scene_frame): the texture rendered again with
 * its triangle's tip moving, a row of textured sprites going into table fog
 * by depth, a white marker where the player moved it, and the background
 * plane green instead of blue while A is held. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef void (*check_fn)(const char *name, u32 value, u32 expected);

#define REG32(a) (*(volatile u32 *)(a))
#define REG16(a) (*(volatile u16 *)(a))
#define REG8(a) (*(volatile u8 *)(a))

void serial_text(const char *s);
void serial_hex(u32 v);
void gfx_irq(void);
void gfx_ta_stores(const u32 *words, u32 count);
u32 gfx_wait(u32 bits);
void cpu_sleep(void);
extern volatile u32 gfx_seen, gfx_irqs;

#define ISTNRM 0xa05f6900u
#define IML6NRM 0xa05f6930u
#define HANDLER_WORD 0x8c000658u
#define IRQ_RENDER ((1u << 0) | (1u << 1) | (1u << 2))
#define IRQ_OPAQUE (1u << 7)
#define IRQ_TRANSLUCENT (1u << 9)
#define IRQ_PUNCH_THROUGH (1u << 21)
#define IRQ_ALL (IRQ_RENDER | IRQ_OPAQUE | IRQ_TRANSLUCENT | IRQ_PUNCH_THROUGH)

#define STARTRENDER 0xa05f8014u
#define PARAM_BASE 0xa05f8020u
#define REGION_BASE 0xa05f802cu
#define FB_W_CTRL 0xa05f8048u
#define FB_W_LINESTRIDE 0xa05f804cu
#define FB_R_SOF1 0xa05f8050u
#define FB_W_SOF1 0xa05f8060u
#define FB_X_CLIP 0xa05f8068u
#define FB_Y_CLIP 0xa05f806cu
#define FOG_COL_RAM 0xa05f80b0u
#define FOG_DENSITY 0xa05f80b8u
#define ISP_BACKGND_D 0xa05f8088u
#define ISP_BACKGND_T 0xa05f808cu
#define PAL_RAM_CTRL 0xa05f8108u
#define PT_ALPHA_REF 0xa05f811cu
#define TA_OL_BASE 0xa05f8124u
#define TA_ISP_BASE 0xa05f8128u
#define TA_LIST_INIT 0xa05f8144u
#define FOG_TABLE 0xa05f8200u
#define PALETTE_RAM 0xa05f9000u
#define VRAM64 0xa4000000u /* video memory as textures are stored */
#define VRAM32 0xa5000000u /* the 32-bit path, as the core reads the background */

/* Where things lie in video memory (stored offsets). */
#define TEX_RGB565 0x300000u  /* 32x32, twiddled */
#define TEX_ARGB4444 0x301000u /* 32x32, linear */
#define TEX_PAL8 0x302000u    /* 32x32, twiddled */
#define TEX_RENDER 0x310000u  /* 64x64 RGB565, linear: the first render */
#define SCENE_PARAM_BASE 0x00100000u
#define BACKGROUND_TAG 0x100u /* bytes past PARAM_BASE on the 32-bit path */

/* Parameter words. */
#define PCW(type, list, flags) ((u32)(type) << 29 | (u32)(list) << 24 | (flags))
#define END_OF_STRIP (1u << 28)
#define TEXTURED (1u << 3)
#define UV16 (1u << 0)
#define P_END 0
#define P_POLYGON 4
#define P_SPRITE 5
#define P_VERTEX 7
#define L_OPAQUE 0
#define L_TRANSLUCENT 2
#define L_PUNCH_THROUGH 4
#define ISP_GEQUAL (6u << 29)
#define TSP_NO_FOG (2u << 22)
#define TSP_TABLE_FOG (0u << 22)
#define TSP_USE_ALPHA (1u << 20)
#define TSP_BILINEAR (1u << 13)
#define TSP_BLEND_ALPHA (4u << 29 | 5u << 26) /* source alpha, one minus source alpha */
#define TSP_32 (2u << 3 | 2u)                 /* 32x32 */
#define TSP_64 (3u << 3 | 3u)                 /* 64x64 */
#define TCW(format, address) ((u32)(format) << 27 | (address) / 8)
#define TCW_LINEAR (1u << 26)
#define F_ONE 0x3f800000u
#define F_HALF 0x3f000000u
#define F_QUARTER 0x3e800000u
#define F_THREE_QUARTERS 0x3f400000u
#define F_0_9 0x3f666666u
#define F_0_001 0x3a83126fu
#define F_TWO 0x40000000u
#define F_EIGHTH 0x3e000000u
#define F_SIXTEENTH 0x3d800000u
#define UV_ONE 0x3f80u /* the upper half of 1.0f */

#define BUTTON_A 0x0004u
#define MARKER 32u

#define MAX_UNITS 64
static u32 scene_words[MAX_UNITS * 8] __attribute__((aligned(32)));
static u32 units;

/* The bits of a small non-negative integer as a single-precision float. */
static u32 scene_float(u32 n) {
  if (n == 0) return 0;
  u32 e = 0;
  while ((n >> e) > 1) ++e;
  return (127 + e) << 23 | ((n << (23 - e)) & 0x7fffffu);
}

static u32 *scene_unit(u32 w0) {
  u32 *u = &scene_words[units++ * 8];
  u[0] = w0;
  for (u32 i = 1; i < 8; ++i) u[i] = 0;
  return u;
}

static void scene_polygon(u32 list, u32 isp, u32 tsp) {
  u32 *u = scene_unit(PCW(P_POLYGON, list, 0));
  u[1] = isp;
  u[2] = tsp;
}

/* A 32-byte vertex at (xy >> 16, xy & 0xffff) with a packed colour; pcw is
 * V or V_LAST. Four arguments and no test of them: with a fifth, passed on
 * the stack, this compiler (GCC 12 for SH-4, -O1) left out the test of it
 * and branched on whatever T held. */
#define V PCW(P_VERTEX, 0, 0)
#define V_LAST PCW(P_VERTEX, 0, END_OF_STRIP)
#define XY(x, y) ((u32)(x) << 16 | (u32)(y))
static void scene_vertex(u32 pcw, u32 xy, u32 z, u32 argb) {
  u32 *u = scene_unit(pcw);
  u[1] = scene_float(xy >> 16);
  u[2] = scene_float(xy & 0xffffu);
  u[3] = z;
  u[6] = argb;
}

/* A sprite (x0, y0)-(x1, y1) at depth z: untextured in `argb` when tcw is
 * 0, else with its UVs from 0 to 1 across it. */
static void scene_sprite(u32 list, u32 tsp, u32 tcw, u32 argb, u32 x0, u32 y0, u32 x1, u32 y1, u32 z) {
  u32 *g = scene_unit(PCW(P_SPRITE, list, tcw ? TEXTURED | UV16 : 0));
  g[1] = ISP_GEQUAL;
  g[2] = tsp;
  g[3] = tcw;
  g[4] = argb;
  u32 *a = scene_unit(PCW(P_VERTEX, 0, 0));
  a[1] = scene_float(x0), a[2] = scene_float(y0), a[3] = z;
  a[4] = scene_float(x1), a[5] = scene_float(y0), a[6] = z;
  a[7] = scene_float(x1);
  u32 *b = scene_unit(scene_float(y1));
  b[1] = z;
  b[2] = scene_float(x0);
  b[3] = scene_float(y1);
  b[5] = 0;                          /* a: (0, 0) */
  b[6] = UV_ONE << 16;               /* b: (1, 0) */
  b[7] = UV_ONE << 16 | UV_ONE;      /* c: (1, 1) */
}

static void scene_end_of_list(void) { scene_unit(PCW(P_END, 0, 0)); }

/* The texel index of (x, y) in a twiddled 32x32 texture: y's and x's bits
 * interleaved from bit 0, y first. */
static u32 scene_twiddled(u32 x, u32 y) {
  u32 k = 0;
  for (u32 b = 0; b < 5; ++b) k |= ((y >> b) & 1) << (2 * b) | ((x >> b) & 1) << (2 * b + 1);
  return k;
}

static void scene_textures(void) {
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) {
      /* Checks of 8 texels: a gradient and a light grey. */
      const u32 grad = x << 11 | (y * 2) << 5 | (31 - x);
      const u32 rgb565 = ((x / 8 + y / 8) & 1) ? 0xc618u : grad;
      REG16(VRAM64 + TEX_RGB565 + 2 * scene_twiddled(x, y)) = (u16)rgb565;
      /* A disc of radius 14 with a gradient; transparent outside it. */
      const u32 dx = 2 * x > 31 ? 2 * x - 31 : 31 - 2 * x, dy = 2 * y > 31 ? 2 * y - 31 : 31 - 2 * y;
      const u32 inside = dx * dx + dy * dy < 28 * 28;
      REG16(VRAM64 + TEX_ARGB4444 + 2 * (y * 32 + x)) = (u16)((inside ? 0xf000u : 0) | 0x0f00u | (x / 2) << 4 | y / 2);
      /* Rings of palette entries. */
      const u32 cx = x > 16 ? x - 16 : 16 - x, cy = y > 16 ? y - 16 : 16 - y;
      REG8(VRAM64 + TEX_PAL8 + scene_twiddled(x, y)) = (u8)((cx * cx + cy * cy) / 4);
    }
  }
  for (u32 i = 0; i < 256; ++i)
    REG32(PALETTE_RAM + 4 * i) = 0xff000000u | ((i * 7) & 255) << 16 | (255 - i) << 8 | ((i * 13) & 255);
  REG32(PAL_RAM_CTRL) = 3; /* ARGB8888 */

  /* The background plane: its ISP, TSP and TCW words, then three vertices of
   * x, y, z and a colour (the top two dark blue, the bottom one purple). */
  const u32 tag = VRAM32 + SCENE_PARAM_BASE + BACKGROUND_TAG;
  static const u32 plane[15] = {0, TSP_NO_FOG, 0,          0, 0, F_ONE, 0xff101838u, 0, 0,
                                F_ONE, 0xff101838u, 0, 0, F_ONE, 0xff482058u};
  for (u32 i = 0; i < 15; ++i) REG32(tag + 4 * i) = plane[i];
  REG32(ISP_BACKGND_T) = 1u << 24 | (BACKGROUND_TAG / 4) << 3; /* 4 words a vertex */
  REG32(ISP_BACKGND_D) = F_0_001;
  REG32(PT_ALPHA_REF) = 0x80;
}

/* The background plane's three colours: the top two and the bottom one. */
static void scene_background(u32 top, u32 bottom) {
  const u32 tag = VRAM32 + SCENE_PARAM_BASE + BACKGROUND_TAG;
  REG32(tag + 4 * 6) = top;
  REG32(tag + 4 * 10) = top;
  REG32(tag + 4 * 14) = bottom;
}

static void scene_list_init(void) {
  REG32(TA_OL_BASE) = 0x00100000u;
  REG32(TA_ISP_BASE) = 0x00200000u;
  REG32(TA_LIST_INIT) = 0x80000000u;
  (void)REG32(TA_LIST_INIT);
}

static void scene_send_and_render(check_fn check, const char *lists_name, u32 list_bits, const char *render_name) {
  scene_list_init();
  gfx_seen = 0;
  gfx_ta_stores(scene_words, units * 8);
  check(lists_name, gfx_wait(list_bits), list_bits);
  REG32(PARAM_BASE) = SCENE_PARAM_BASE;
  REG32(REGION_BASE) = 0x00180000u;
  REG32(STARTRENDER) = 1;
  check(render_name, gfx_wait(IRQ_RENDER), IRQ_RENDER);
  /* On to the next scan line, as the graphics part does, so that both modes
   * go on from the same time. */
  cpu_sleep();
}

/* 64x64: a dark blue ground and a Gouraud triangle with its tip at x. */
static void scene_texture_lists(u32 tip_x) {
  units = 0;
  scene_sprite(L_OPAQUE, TSP_NO_FOG, 0, 0xff102060u, 0, 0, 64, 64, F_HALF);
  scene_polygon(L_OPAQUE, ISP_GEQUAL, TSP_NO_FOG);
  scene_vertex(V, XY(4, 60), F_ONE, 0xffff2020u);
  scene_vertex(V, XY(tip_x, 4), F_ONE, 0xff20ff20u);
  scene_vertex(V_LAST, XY(60, 60), F_ONE, 0xff2020ffu);
  scene_end_of_list();
  REG32(FB_W_SOF1) = 1u << 24 | TEX_RENDER;
  REG32(FB_W_CTRL) = 1; /* RGB565 */
  REG32(FB_W_LINESTRIDE) = 64 * 2 / 8;
  REG32(FB_X_CLIP) = 63u << 16;
  REG32(FB_Y_CLIP) = 63u << 16;
}

static void scene_render_to_texture(check_fn check) {
  scene_texture_lists(32);
  scene_send_and_render(check, "scene texture: list end", IRQ_OPAQUE, "scene texture: end of render");
}

/* The screen's lists, each without its end: opaque, a Gouraud quad at depth
 * 0.5, three textured sprites at 1, the first render's texture on a sprite,
 * and a bar at 0.25 drawn after them, hidden where they are. */
static void scene_opaque(void) {
  scene_polygon(L_OPAQUE, ISP_GEQUAL, TSP_NO_FOG);
  scene_vertex(V, XY(40, 40), F_HALF, 0xffe04040u);
  scene_vertex(V, XY(300, 40), F_HALF, 0xffe0c040u);
  scene_vertex(V, XY(40, 200), F_HALF, 0xff4040e0u);
  scene_vertex(V_LAST, XY(300, 200), F_HALF, 0xff40c0a0u);
  scene_sprite(L_OPAQUE, TSP_NO_FOG | TSP_32, TCW(1, TEX_RGB565), 0xffffffffu, 340, 40, 468, 168, F_ONE);
  scene_sprite(L_OPAQUE, TSP_NO_FOG | TSP_BILINEAR | TSP_32, TCW(6, TEX_PAL8), 0xffffffffu, 490, 40, 618, 168, F_ONE);
  scene_sprite(L_OPAQUE, TSP_NO_FOG | TSP_64, TCW(1, TEX_RENDER) | TCW_LINEAR, 0xffffffffu, 40, 240, 168, 368, F_ONE);
  scene_sprite(L_OPAQUE, TSP_NO_FOG, 0, 0xfff0e040u, 320, 96, 640, 112, F_QUARTER);
}

/* Punch-through: the disc, over the quad's corner. */
static void scene_punch_through(void) {
  scene_sprite(L_PUNCH_THROUGH, TSP_NO_FOG | TSP_32, TCW(2, TEX_ARGB4444) | TCW_LINEAR, 0xffffffffu, 220, 150, 348, 278,
               F_ONE);
}

/* Translucent: the nearer triangle first; drawn back to front. */
static void scene_translucent(void) {
  scene_polygon(L_TRANSLUCENT, ISP_GEQUAL, TSP_NO_FOG | TSP_USE_ALPHA | TSP_BLEND_ALPHA);
  scene_vertex(V, XY(420, 300), F_0_9, 0x8020e040u);
  scene_vertex(V, XY(600, 420), F_0_9, 0x8020e040u);
  scene_vertex(V_LAST, XY(360, 440), F_0_9, 0x8020e040u);
  scene_polygon(L_TRANSLUCENT, ISP_GEQUAL, TSP_NO_FOG | TSP_USE_ALPHA | TSP_BLEND_ALPHA);
  scene_vertex(V, XY(380, 250), F_THREE_QUARTERS, 0x80e02020u);
  scene_vertex(V, XY(620, 260), F_THREE_QUARTERS, 0x80e02020u);
  scene_vertex(V_LAST, XY(500, 460), F_THREE_QUARTERS, 0x80e02020u);
}

static void scene_screen_target(void) {
  REG32(FB_W_SOF1) = 0x00600000u;
  REG32(FB_W_CTRL) = 1; /* RGB565 */
  REG32(FB_W_LINESTRIDE) = 640 * 2 / 8;
  REG32(FB_X_CLIP) = 639u << 16;
  REG32(FB_Y_CLIP) = 479u << 16;
}

static void scene_render_screen(check_fn check) {
  units = 0;
  scene_opaque();
  scene_end_of_list();
  scene_punch_through();
  scene_end_of_list();
  scene_translucent();
  scene_end_of_list();
  scene_screen_target();
  scene_send_and_render(check, "scene screen: list ends", IRQ_OPAQUE | IRQ_PUNCH_THROUGH | IRQ_TRANSLUCENT,
                        "scene screen: end of render");
  REG32(FB_R_SOF1) = 0x00600000u;
}

void scene_run(check_fn check) {
  const u32 handler = REG32(HANDLER_WORD);
  REG32(HANDLER_WORD) = (u32)gfx_irq;
  REG32(ISTNRM) = IRQ_ALL;
  REG32(IML6NRM) |= IRQ_ALL;
  gfx_irqs = 0;

  scene_textures();
  scene_render_to_texture(check);
  scene_render_screen(check);

  REG32(IML6NRM) &= ~IRQ_ALL;
  REG32(HANDLER_WORD) = handler;
  serial_text("scene: ");
  serial_hex(gfx_irqs);
  serial_text(" interrupts taken\n");
}

/* ---- The scene at every frame of the controller part ---- */

/* Table fog: a light grey-blue, the density 256 (1.0 x 2^8), so that depths
 * from 1/256 to 1 cover the table's 128 entries, 16 to each doubling, and a
 * fog factor that falls by 4/255 an entry to none from entry 120 on: at
 * depths 1, 1/2, 1/4, 1/8 and 1/16 (entries 127, 112, 96, 80, 64) it is 0,
 * 32, 96, 160 and 224 of 255. Each entry holds its own factor in bits 8-15
 * and the next one's in bits 0-7, between which the core interpolates. */
static u32 scene_fog_factor(u32 entry) { return entry >= 120 ? 0 : (120 - entry) * 4 > 255 ? 255 : (120 - entry) * 4; }

void scene_play_start(void) {
  REG32(FOG_COL_RAM) = 0x00b8c8d8u;
  REG32(FOG_DENSITY) = 0x80u << 8 | 8u;
  for (u32 i = 0; i < 128; ++i) REG32(FOG_TABLE + 4 * i) = scene_fog_factor(i) << 8 | scene_fog_factor(i + 1);
}

/* Sends the list built, waits for the list ends given, starts the render
 * and waits for its end, as scene_send_and_render does but without checks. */
static void scene_draw(u32 list_bits) {
  scene_list_init();
  gfx_seen = 0;
  gfx_ta_stores(scene_words, units * 8);
  gfx_wait(list_bits);
  REG32(PARAM_BASE) = SCENE_PARAM_BASE;
  REG32(REGION_BASE) = 0x00180000u;
  REG32(STARTRENDER) = 1;
  gfx_wait(IRQ_RENDER);
  cpu_sleep();
}

/* One frame of the scene: the texture again, its triangle's tip going to and
 * fro over 112 frames, then the screen with the fog row along the bottom and
 * the 32 x 32 marker at marker_xy (x in the upper half) in front of
 * everything. While A is held (its bit clear) the background is green. */
void scene_frame(u32 buttons, u32 marker_xy, u32 frame) {
  static u32 green = 2; /* neither, at first */
  const u32 now_green = !(buttons & BUTTON_A);
  if (now_green != green) {
    green = now_green;
    if (green) scene_background(0xff184820u, 0xff40a040u);
    else scene_background(0xff101838u, 0xff482058u);
  }

  const u32 swing = frame % 112;
  scene_texture_lists(4 + (swing < 56 ? swing : 112 - swing));
  scene_draw(IRQ_OPAQUE);

  units = 0;
  scene_opaque();
  static const u32 fog_depths[5] = {F_ONE, F_HALF, F_QUARTER, F_EIGHTH, F_SIXTEENTH};
  for (u32 i = 0; i < 5; ++i)
    scene_sprite(L_OPAQUE, TSP_TABLE_FOG | TSP_32, TCW(1, TEX_RGB565), 0xffffffffu, 24 + 64 * i, 392, 80 + 64 * i, 448,
                 fog_depths[i]);
  const u32 x = marker_xy >> 16, y = marker_xy & 0xffffu;
  scene_sprite(L_OPAQUE, TSP_NO_FOG, 0, 0xffffffffu, x, y, x + MARKER, y + MARKER, F_TWO);
  scene_end_of_list();
  scene_punch_through();
  scene_end_of_list();
  scene_translucent();
  scene_end_of_list();
  scene_screen_target();
  scene_draw(IRQ_OPAQUE | IRQ_PUNCH_THROUGH | IRQ_TRANSLUCENT);
  REG32(FB_R_SOF1) = 0x00600000u;
}
