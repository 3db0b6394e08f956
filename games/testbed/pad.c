/* The test title's controller part: while someone plays with it, the title
 * reads port A's controller at every vertical blank and renders a frame that
 * shows what it read, so a person at the window sees the input arrive: a
 * white marker follows the analog stick across the screen, and the
 * background turns from blue to green while A is held. It ends when start
 * is pressed, or once the controller has been left alone for 300 frames
 * (five seconds); a run with nobody at the controller therefore shows it for
 * five seconds. The first changes of the controller are printed on the
 * serial port, then how many frames the part ran and how it ended. */

typedef unsigned int u32;

#define REG32(a) (*(volatile u32 *)(a))

void serial_text(const char *s);
void serial_hex(u32 v);
void pad_irq(void);
u32 pad_wait(u32 seen);
void gfx_ta_stores(const u32 *words, u32 count);
u32 gfx_wait(u32 bits);
void cpu_sleep(void);
extern volatile u32 gfx_seen, pad_polls;

#define ISTNRM 0xa05f6900u
#define IML6NRM 0xa05f6930u
#define HANDLER_WORD 0x8c000658u
#define IRQ_RENDER ((1u << 0) | (1u << 1) | (1u << 2))
#define IRQ_OPAQUE (1u << 7)
#define IRQ_MAPLE (1u << 12)

#define MDSTAR 0xa05f6c04u
#define MDTSEL 0xa05f6c10u
#define MDEN 0xa05f6c14u

#define STARTRENDER 0xa05f8014u
#define PARAM_BASE 0xa05f8020u
#define REGION_BASE 0xa05f802cu
#define FB_R_CTRL 0xa05f8044u
#define FB_W_CTRL 0xa05f8048u
#define FB_W_LINESTRIDE 0xa05f804cu
#define FB_R_SOF1 0xa05f8050u
#define FB_R_SIZE 0xa05f805cu
#define FB_W_SOF1 0xa05f8060u
#define FB_X_CLIP 0xa05f8068u
#define FB_Y_CLIP 0xa05f806cu
#define TA_OL_BASE 0xa05f8124u
#define TA_ISP_BASE 0xa05f8128u
#define TA_LIST_INIT 0xa05f8144u

#define FRAMEBUFFER 0x00600000u

#define PCW(type, list, flags) ((u32)(type) << 29 | (u32)(list) << 24 | (flags))
#define END_OF_STRIP (1u << 28)
#define P_END 0
#define P_POLYGON 4
#define P_VERTEX 7
#define ISP_GEQUAL (6u << 29)
#define TSP_NO_FOG (2u << 22)
#define F_ONE 0x3f800000u
#define F_HALF 0x3f000000u

#define BUTTON_A 0x0004u
#define BUTTON_START 0x0008u
#define QUIET_FRAMES 300u
#define SHOWN_CHANGES 16u
#define MARKER 32u

#define BLUE 0xff203070u
#define GREEN 0xff20a040u
#define WHITE 0xffffffffu

static u32 pad_words[16 * 8] __attribute__((aligned(32)));
static u32 pad_units;
static u32 poll_list[4] __attribute__((aligned(32)));
static volatile u32 poll_reply[8] __attribute__((aligned(32)));

/* The bits of a small non-negative integer as a single-precision float. */
static u32 pad_float(u32 n) {
  if (n == 0) return 0;
  u32 e = 0;
  while ((n >> e) > 1) ++e;
  return (127 + e) << 23 | ((n << (23 - e)) & 0x7fffffu);
}

static u32 *pad_unit(u32 w0) {
  u32 *u = &pad_words[pad_units++ * 8];
  u[0] = w0;
  for (u32 i = 1; i < 8; ++i) u[i] = 0;
  return u;
}

/* One corner of a quad, x and y packed as x << 16 | y. */
static void pad_vertex(u32 last, u32 xy, u32 z, u32 argb) {
  u32 *u = pad_unit(PCW(P_VERTEX, 0, last ? END_OF_STRIP : 0));
  u[1] = pad_float(xy >> 16);
  u[2] = pad_float(xy & 0xffffu);
  u[3] = z;
  u[6] = argb;
}

/* An opaque flat quad from (x, y), w x h, as a strip of two triangles. */
static void pad_quad(u32 xy, u32 wh, u32 z, u32 argb) {
  u32 *g = pad_unit(PCW(P_POLYGON, 0, 0));
  g[1] = ISP_GEQUAL;
  g[2] = TSP_NO_FOG;
  const u32 x = xy >> 16, y = xy & 0xffffu, w = wh >> 16, h = wh & 0xffffu;
  pad_vertex(0, x << 16 | y, z, argb);
  pad_vertex(0, (x + w) << 16 | y, z, argb);
  pad_vertex(0, x << 16 | (y + h), z, argb);
  pad_vertex(1, (x + w) << 16 | (y + h), z, argb);
}

/* The frame for the condition read: background and marker. */
static void pad_render(u32 buttons, u32 stick) {
  pad_units = 0;
  pad_quad(0, 640u << 16 | 480u, F_HALF, (buttons & BUTTON_A) ? BLUE : GREEN);
  const u32 x = (stick & 0xffu) * (640 - MARKER) / 255, y = (stick >> 8 & 0xffu) * (480 - MARKER) / 255;
  pad_quad(x << 16 | y, MARKER << 16 | MARKER, F_ONE, WHITE);
  pad_unit(PCW(P_END, 0, 0));

  REG32(TA_OL_BASE) = 0x00100000u;
  REG32(TA_ISP_BASE) = 0x00200000u;
  REG32(TA_LIST_INIT) = 0x80000000u;
  (void)REG32(TA_LIST_INIT);
  gfx_seen = 0;
  gfx_ta_stores(pad_words, pad_units * 8);
  gfx_wait(IRQ_OPAQUE);
  REG32(PARAM_BASE) = 0x00100000u;
  REG32(REGION_BASE) = 0x00180000u;
  REG32(FB_W_SOF1) = FRAMEBUFFER;
  REG32(FB_W_CTRL) = 1; /* RGB565 */
  REG32(FB_W_LINESTRIDE) = 640 * 2 / 8;
  REG32(FB_X_CLIP) = 639u << 16;
  REG32(FB_Y_CLIP) = 479u << 16;
  REG32(STARTRENDER) = 1;
  gfx_wait(IRQ_RENDER);
  /* On to the next scan line, so both modes go on from the same time. */
  cpu_sleep();
  REG32(FB_R_SOF1) = FRAMEBUFFER;
}

void pad_run(void) {
  const u32 handler = REG32(HANDLER_WORD);
  REG32(HANDLER_WORD) = (u32)pad_irq;
  REG32(ISTNRM) = IRQ_RENDER | IRQ_OPAQUE | IRQ_MAPLE;
  REG32(IML6NRM) |= IRQ_RENDER | IRQ_OPAQUE | IRQ_MAPLE;
  /* The display on, showing the rendered frame: 640 x 480 RGB565, the
   * pixel clock as it was. */
  REG32(FB_R_CTRL) = (REG32(FB_R_CTRL) & ~0xdu) | 1u << 2 | 1u;
  REG32(FB_R_SIZE) = 1u << 20 | 479u << 10 | (640 * 2 / 4 - 1);

  /* A condition request of port A's controller at every vertical blank. */
  poll_list[0] = 0x80000001u;
  poll_list[1] = (u32)poll_reply;
  poll_list[2] = 9u | 0x20u << 8 | 1u << 24;
  poll_list[3] = 0x01000000u;
  REG32(MDSTAR) = (u32)poll_list;
  REG32(MDEN) = 1;
  REG32(MDTSEL) = 1;

  u32 buttons = 0xffff, stick = 0x8080; /* the controller at rest */
  u32 frames = 0, changes = 0, quiet = 0;
  const char *ended = "quiet";
  for (;;) {
    const u32 seen = pad_polls;
    if (pad_wait(seen) == seen) {
      ended = "no poll";
      break;
    }
    const u32 answered = poll_reply[0] != 0xffffffffu;
    const u32 now_buttons = answered ? poll_reply[2] & 0xffffu : 0xffffu;
    const u32 now_stick = answered ? poll_reply[3] & 0xffffu : 0x8080u;
    if (now_buttons != buttons || now_stick != stick) {
      if (changes < SHOWN_CHANGES) {
        serial_text("pad: frame ");
        serial_hex(frames);
        serial_text(" buttons ");
        serial_hex(now_buttons);
        serial_text(" stick ");
        serial_hex(now_stick & 0xffu);
        serial_text(" ");
        serial_hex(now_stick >> 8);
        serial_text("\n");
      }
      ++changes;
      quiet = 0;
    } else {
      ++quiet;
    }
    buttons = now_buttons;
    stick = now_stick;
    pad_render(buttons, stick);
    ++frames;
    if (!(buttons & BUTTON_START)) {
      ended = "start";
      break;
    }
    if (quiet >= QUIET_FRAMES) break;
  }
  REG32(MDTSEL) = 0;
  REG32(MDEN) = 0;
  REG32(IML6NRM) &= ~(IRQ_RENDER | IRQ_OPAQUE | IRQ_MAPLE);
  REG32(HANDLER_WORD) = handler;
  serial_text("pad: ");
  serial_hex(frames);
  serial_text(" frames, ");
  serial_hex(changes);
  serial_text(" changes, ended by ");
  serial_text(ended);
  serial_text("\n");
}
