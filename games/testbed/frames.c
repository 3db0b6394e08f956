/* More frames after the main flow, for the benchmark of the whole title: a
 * configuration that patches the word pair at 0x8c00fff0 (0x6b76, then a
 * frame count) into the BIOS work area makes the title go on for that many
 * frames, each one a controller poll that waits for the vertical blank, as a
 * game's frame loop does. Without the pair it returns at once, and the main
 * flow ends as before. */

typedef unsigned int u32;
typedef unsigned short u16;

#define REG32(a) (*(volatile u32 *)(a))
#define REG16(a) (*(volatile u16 *)(a))

u32 irq_open(void);
void irq_restore(u32 sr);
void cpu_sleep(void);
void serial_text(const char *s);
void serial_hex(u32 v);
extern volatile u32 maple_irqs;

#define FRAMES_MAGIC_AT 0x8c00fff0u
#define FRAMES_MAGIC 0x6b76u
#define ISTNRM 0xa05f6900u
#define IML6NRM 0xa05f6930u
#define IRQ_MAPLE (1u << 12)
#define MDSTAR 0xa05f6c04u
#define MDTSEL 0xa05f6c10u
#define MDEN 0xa05f6c14u
#define WAIT_PASSES 200000u

static u32 frame_list[4] __attribute__((aligned(32)));
static volatile u32 frame_reply[8] __attribute__((aligned(32)));

void extra_frames(void) {
  if (REG16(FRAMES_MAGIC_AT) != FRAMES_MAGIC) return;
  const u32 frames = REG16(FRAMES_MAGIC_AT + 2);
  frame_list[0] = 0x80000001u;     /* last transfer, one word, port A */
  frame_list[1] = (u32)frame_reply;
  frame_list[2] = 9u | 0x20u << 8 | 1u << 24; /* get condition, to the controller */
  frame_list[3] = 0x01000000u;     /* the controller function */
  REG32(MDEN) = 1;
  REG32(ISTNRM) = IRQ_MAPLE;
  REG32(IML6NRM) |= IRQ_MAPLE;
  /* A loop that runs at least once: a zero-trip test here was compiled into a
   * branch on the T bit that the magic's compare left. */
  u32 done = 0;
  do {
    REG32(MDSTAR) = (u32)frame_list;
    const u32 seen = maple_irqs;
    REG32(MDTSEL) = 1;
    const u32 sr = irq_open();
    u32 pass = 0;
    while (maple_irqs == seen && pass++ < WAIT_PASSES) cpu_sleep();
    irq_restore(sr);
    REG32(MDTSEL) = 0;
    if (maple_irqs == seen) break;
  } while (++done < frames);
  REG32(IML6NRM) &= ~IRQ_MAPLE;
  REG32(MDEN) = 0;
  serial_text("frames: ");
  serial_hex(done);
  serial_text(" more\n");
}
