/* The test title's controller part: the scene a person plays. At every
 * vertical blank the title reads port A's controller and renders the scene
 * with what it read (scene.c): a white marker that the stick (or, with the
 * stick at rest, the d-pad) moves across the screen, and a background that
 * turns from blue to green while A is held; the first press of A also keeps
 * the save on the memory card, when the controller part before did not
 * (io.c). It ends when start is pressed, or once the controller has been
 * left alone for 300 frames (five seconds); a run with nobody at the
 * controller therefore shows it for five seconds. The first changes of the
 * controller are printed on the serial port, then how many frames the part
 * ran and how it ended.
 *
 * For playing in a window, a configuration can patch the word pair at
 * 0x8c00fff4 (0x6b70, then a frame count) into the BIOS work area: the part
 * then ends after that many quiet frames, or with 0 never, start ending it
 * no more, and the tune starting again each time it has been played. */

typedef unsigned int u32;

#define REG32(a) (*(volatile u32 *)(a))
#define REG16(a) (*(volatile unsigned short *)(a))

void serial_text(const char *s);
void serial_hex(u32 v);
void pad_irq(void);
u32 pad_wait(u32 seen);
void scene_play_start(void);
void scene_frame(u32 buttons, u32 marker_xy, u32 frame);
void maple_press(u32 pressed);
void sound_tune_again(void);
extern volatile u32 pad_polls;

#define ISTNRM 0xa05f6900u
#define IML6NRM 0xa05f6930u
#define HANDLER_WORD 0x8c000658u
#define IRQ_RENDER ((1u << 0) | (1u << 1) | (1u << 2))
#define IRQ_OPAQUE (1u << 7)
#define IRQ_TRANSLUCENT (1u << 9)
#define IRQ_MAPLE (1u << 12)
#define IRQ_PUNCH_THROUGH (1u << 21)
#define IRQ_PART (IRQ_RENDER | IRQ_OPAQUE | IRQ_TRANSLUCENT | IRQ_PUNCH_THROUGH | IRQ_MAPLE)

#define MDSTAR 0xa05f6c04u
#define MDTSEL 0xa05f6c10u
#define MDEN 0xa05f6c14u

#define FB_R_CTRL 0xa05f8044u
#define FB_R_SIZE 0xa05f805cu

#define PLAY_MAGIC_AT 0x8c00fff4u
#define PLAY_MAGIC 0x6b70u

#define BUTTON_A 0x0004u
#define BUTTON_START 0x0008u
#define BUTTON_UP 0x0010u
#define BUTTON_DOWN 0x0020u
#define BUTTON_LEFT 0x0040u
#define BUTTON_RIGHT 0x0080u
#define QUIET_FRAMES 300u
#define SHOWN_CHANGES 16u
#define MARKER 32u
#define STICK_REST 8u   /* the stick within this of 0x80 counts as at rest */
#define DPAD_STEP 4u    /* pixels a frame */

static u32 poll_list[4] __attribute__((aligned(32)));
static volatile u32 poll_reply[8] __attribute__((aligned(32)));

/* One axis of the marker: moved by the stick's deflection, an eighth of it
 * in pixels a frame, or by the d-pad's two buttons (active low) when the
 * stick is at rest; kept within 0 to limit. */
static u32 pad_move(u32 at, u32 stick, u32 buttons, u32 minus, u32 plus, u32 limit) {
  int v = (int)at;
  const int deflection = (int)stick - 0x80;
  if (deflection > (int)STICK_REST || deflection < -(int)STICK_REST) v += deflection / 8;
  else if (!(buttons & minus)) v -= DPAD_STEP;
  else if (!(buttons & plus)) v += DPAD_STEP;
  return v < 0 ? 0 : v > (int)limit ? limit : (u32)v;
}

void pad_run(void) {
  const u32 handler = REG32(HANDLER_WORD);
  REG32(HANDLER_WORD) = (u32)pad_irq;
  REG32(ISTNRM) = IRQ_PART;
  REG32(IML6NRM) |= IRQ_PART;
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

  /* How long to wait for a player, and whether start ends the part. */
  const u32 play = REG16(PLAY_MAGIC_AT) == PLAY_MAGIC;
  const u32 quiet_frames = play ? REG16(PLAY_MAGIC_AT + 2) : QUIET_FRAMES;
  scene_play_start();

  u32 buttons = 0xffff, stick = 0x8080; /* the controller at rest */
  u32 frames = 0, changes = 0, quiet = 0;
  u32 marker_x = (640 - MARKER) / 2, marker_y = (480 - MARKER) / 2;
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
    /* A new press of A: the save, with the vertical-blank polls stopped
     * and the Maple-DMA end left to the handler the save waits with. */
    if (buttons & ~now_buttons & BUTTON_A) {
      REG32(MDTSEL) = 0;
      REG32(HANDLER_WORD) = handler;
      maple_press(BUTTON_A);
      REG32(HANDLER_WORD) = (u32)pad_irq;
      REG32(MDSTAR) = (u32)poll_list;
      REG32(MDTSEL) = 1;
    }
    buttons = now_buttons;
    stick = now_stick;
    marker_x = pad_move(marker_x, stick & 0xffu, buttons, BUTTON_LEFT, BUTTON_RIGHT, 640 - MARKER);
    marker_y = pad_move(marker_y, stick >> 8 & 0xffu, buttons, BUTTON_UP, BUTTON_DOWN, 480 - MARKER);
    scene_frame(buttons, marker_x << 16 | marker_y, frames);
    ++frames;
    if (play) sound_tune_again();
    if (!play && !(buttons & BUTTON_START)) {
      ended = "start";
      break;
    }
    if (quiet_frames != 0 && quiet >= quiet_frames) break;
  }
  REG32(MDTSEL) = 0;
  REG32(MDEN) = 0;
  REG32(IML6NRM) &= ~IRQ_PART;
  REG32(HANDLER_WORD) = handler;
  serial_text("pad: ");
  serial_hex(frames);
  serial_text(" frames, ");
  serial_hex(changes);
  serial_text(" changes, ended by ");
  serial_text(ended);
  serial_text("\n");
}
