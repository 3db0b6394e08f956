/* The test title's disc and peripherals: reads a data file off its own disc
 * through the GD-ROM system calls, polls the controller every frame through
 * Maple DMA, keeps a save on the memory card (on the first press of A, here
 * or in the controller part, pad.c) and sends a vibration command.
 * Everything it finds goes to the serial port. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32 *)(a))

void serial_text(const char *s);
void serial_hex(u32 v);
void serial_put(u32 c);
u32 irq_open(void);
void irq_restore(u32 sr);
void cpu_sleep(void);
extern volatile u32 gd_irqs, maple_irqs;

/* System ASIC interrupt status and level-6 mask. */
#define ISTNRM 0xa05f6900u
#define IML6NRM 0xa05f6930u
#define IRQ_MAPLE (1u << 12)
#define IRQ_GDROM (1u << 14)

/* Bounds on every wait, so that a drive or bus that never answers ends the
 * wait with a message instead of a hang. */
#define WAIT_PASSES 200000u

static void say(const char *what, u32 v) {
  serial_text(what);
  serial_hex(v);
}

/* ---- GD-ROM ---- */

typedef int (*syscall_fn)(u32 r4, u32 r5, u32 r6, u32 r7);

/* The GD-ROM system call through its vector word, as a title makes it: the
 * function in R7, its arguments in R4 and R5, R6 not the "misc" form. */
static int gdrom(u32 function, u32 r4, u32 r5) {
  return ((syscall_fn)REG32(0x8c0000bcu))(r4, r5, 0, function);
}

#define GD_SEND 0
#define GD_CHECK 1
#define GD_MAINLOOP 2
#define GD_STATUS 4
#define GD_CMD_READ 16
#define GD_BUSY 1
#define GD_DONE 2

/* The high-density area, where the title's own file system lives. */
#define HD_AREA_LBA 45000u
#define DISC_SECTORS 16u
#define DATA_NAME "TESTDATA.BIN"

static u8 disc_buf[DISC_SECTORS * 2048] __attribute__((aligned(32)));
static u32 gd_result[4];
static u32 gd_steps;

/* Reads count sectors from lba into dest: sends the command, runs the drive's
 * main loop and checks the request until it is done, with the interrupts
 * open so that the drive's end interrupt is taken as well. Returns the bytes
 * the drive reports, or -1. */
static int read_sectors(u32 lba, u32 count, void *dest) {
  static u32 params[4];
  params[0] = lba + 150;
  params[1] = count;
  params[2] = (u32)dest;
  params[3] = 0;
  const int request = gdrom(GD_SEND, GD_CMD_READ, (u32)params);
  if (request == 0) {
    serial_text("disc: the drive refused the read\n");
    return -1;
  }
  const u32 irqs = gd_irqs;
  REG32(IML6NRM) |= IRQ_GDROM;
  const u32 sr = irq_open();
  int done = 0, failed = 0;
  u32 moved = 0;
  for (u32 pass = 0; pass < WAIT_PASSES; ++pass) {
    if (!done) {
      gdrom(GD_MAINLOOP, 0, 0);
      const int status = gdrom(GD_CHECK, (u32)request, (u32)gd_result);
      if (status == GD_DONE) done = 1;
      else if (status != GD_BUSY) failed = 1;
      if (gd_result[2] != moved) {
        moved = gd_result[2];
        ++gd_steps;
      }
    }
    if (failed || (done && gd_irqs != irqs)) break;
    cpu_sleep();
  }
  irq_restore(sr);
  REG32(IML6NRM) &= ~IRQ_GDROM;
  if (failed) {
    say("disc: read failed, error ", gd_result[0]);
    serial_put('\n');
    return -1;
  }
  if (!done || gd_irqs == irqs) {
    serial_text(done ? "disc: no end interrupt from the drive\n" : "disc: the read did not end\n");
    return -1;
  }
  return (int)gd_result[2];
}

static u32 le32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

/* Adler-32 of n bytes. */
static u32 adler32(const u8 *p, u32 n) {
  u32 a = 1, b = 0;
  for (u32 i = 0; i < n; ++i) {
    a += p[i];
    if (a >= 65521) a -= 65521;
    b += a;
    if (b >= 65521) b -= 65521;
  }
  return b << 16 | a;
}

/* Finds the data file in the root directory of the high-density area's
 * ISO9660 file system (names match up to their ";1" version), reads it and
 * prints its place, size and Adler-32. */
void disc_report(void) {
  static u32 drive[2];
  gdrom(GD_STATUS, (u32)drive, 0);
  if (drive[0] == 7) {
    serial_text("disc: no disc in the drive\n");
    return;
  }
  if (read_sectors(HD_AREA_LBA + 16, 1, disc_buf) != 2048) return;
  static const u8 volume_id[6] = {1, 'C', 'D', '0', '0', '1'};
  for (u32 i = 0; i < 6; ++i)
    if (disc_buf[i] != volume_id[i]) {
      serial_text("disc: no ISO9660 volume in the high-density area\n");
      return;
    }
  const u32 root = le32(disc_buf + 156 + 2), root_size = le32(disc_buf + 156 + 10);
  u32 root_sectors = (root_size + 2047) / 2048;
  if (root_sectors == 0 || root_sectors > DISC_SECTORS) {
    say("disc: root directory of unexpected size ", root_size);
    serial_put('\n');
    return;
  }
  if (read_sectors(root, root_sectors, disc_buf) != (int)(root_sectors * 2048)) return;
  u32 lba = 0, size = 0, found = 0;
  for (u32 at = 0; at < root_sectors * 2048 && !found;) {
    const u32 length = disc_buf[at];
    if (length == 0) { /* records never cross a sector: go on at the next one */
      at = (at / 2048 + 1) * 2048;
      continue;
    }
    if (length < 34 || at + length > root_sectors * 2048) break;
    const u32 name_length = disc_buf[at + 32];
    const char *want = DATA_NAME;
    u32 k = 0;
    while (want[k] && k < name_length && disc_buf[at + 33 + k] == (u8)want[k]) ++k;
    if (!want[k] && (k == name_length || disc_buf[at + 33 + k] == ';')) {
      found = 1;
      lba = le32(disc_buf + at + 2);
      size = le32(disc_buf + at + 10);
    }
    at += length;
  }
  if (!found) {
    serial_text("disc: no " DATA_NAME " on the disc\n");
    return;
  }
  const u32 sectors = (size + 2047) / 2048;
  if (sectors > DISC_SECTORS) {
    say("disc: " DATA_NAME " too large for the buffer, bytes ", size);
    serial_put('\n');
    return;
  }
  const u32 steps = gd_steps;
  const int moved = read_sectors(lba, sectors, disc_buf);
  if (moved < 0) return;
  say("disc: " DATA_NAME " lba ", lba);
  say(" bytes ", size);
  say(" moved ", (u32)moved);
  say(" steps ", gd_steps - steps);
  say(" adler32 ", adler32(disc_buf, size));
  serial_put('\n');
}

/* ---- Maple ---- */

#define MDSTAR 0xa05f6c04u
#define MDTSEL 0xa05f6c10u
#define MDEN 0xa05f6c14u
#define MDST 0xa05f6c18u

#define TO_CONTROLLER 0x20 /* port A, main unit */
#define TO_CARD 0x01       /* port A, sub-unit 0 */
#define TO_VIBRATION 0x02  /* port A, sub-unit 1 */

#define CMD_CONDITION 9
#define CMD_BLOCK_READ 11
#define CMD_BLOCK_WRITE 12
#define CMD_SET_CONDITION 14
#define REPLY_ACK 7
#define REPLY_DATA 8

#define FN_CONTROLLER 0x01000000u
#define FN_STORAGE 0x02000000u
#define FN_VIBRATION 0x00010000u

#define POLLS 24u
#define BUTTON_A 0x0004u

/* The replies are written by the bus's DMA, unseen by the compiler. */
static u32 maple_list[40] __attribute__((aligned(32)));
static volatile u32 maple_reply[136] __attribute__((aligned(32)));
static u32 poll_list[4] __attribute__((aligned(32)));
static volatile u32 poll_reply[8] __attribute__((aligned(32)));

static u32 frame_header(u32 command, u32 recipient, u32 words) {
  return command | recipient << 8 | 0u << 16 | words << 24;
}

/* Waits for the next Maple-DMA end interrupt after the count seen. */
static int wait_maple(u32 seen) {
  const u32 sr = irq_open();
  u32 pass = 0;
  while (maple_irqs == seen && pass++ < WAIT_PASSES) cpu_sleep();
  irq_restore(sr);
  return maple_irqs != seen;
}

/* One frame to one unit of port A, started by the title; returns the reply
 * code (0xff for an empty slot or no answer), with the reply's data words
 * from maple_reply[1]. */
static u32 maple_call(u32 recipient, u32 command, const u32 *payload, u32 words) {
  maple_list[0] = 0x80000000u | words;
  maple_list[1] = (u32)maple_reply;
  maple_list[2] = frame_header(command, recipient, words);
  for (u32 i = 0; i < words; ++i) maple_list[3 + i] = payload[i];
  maple_reply[0] = 0xffffffffu;
  REG32(MDSTAR) = (u32)maple_list;
  const u32 seen = maple_irqs;
  REG32(MDST) = 1;
  if (!wait_maple(seen)) {
    serial_text("maple: no end of a transfer\n");
    return 0xff;
  }
  return maple_reply[0] == 0xffffffffu ? 0xff : maple_reply[0] & 0xff;
}

/* The location word of a block: block number high byte first, then the
 * phase; partition 0. */
static u32 location(u32 block, u32 phase) { return (block >> 8) << 16 | (block & 0xff) << 24 | phase << 8; }

static u8 card_block[512] __attribute__((aligned(4)));

static int card_read(u32 block) {
  const u32 payload[2] = {FN_STORAGE, location(block, 0)};
  const u32 code = maple_call(TO_CARD, CMD_BLOCK_READ, payload, 2);
  if (code != REPLY_DATA) {
    say("card: block read failed, reply ", code);
    serial_put('\n');
    return 0;
  }
  const volatile u8 *data = (const volatile u8 *)&maple_reply[3];
  for (u32 i = 0; i < 512; ++i) card_block[i] = data[i];
  return 1;
}

/* Writes card_block to a block in four phases of 128 bytes. */
static int card_write(u32 block) {
  static u32 payload[34];
  for (u32 phase = 0; phase < 4; ++phase) {
    payload[0] = FN_STORAGE;
    payload[1] = location(block, phase);
    const u32 *words = (const u32 *)(card_block + phase * 128);
    for (u32 i = 0; i < 32; ++i) payload[2 + i] = words[i];
    const u32 code = maple_call(TO_CARD, CMD_BLOCK_WRITE, payload, 34);
    if (code != REPLY_ACK) {
      say("card: block write failed, reply ", code);
      serial_put('\n');
      return 0;
    }
  }
  return 1;
}

static void clear_block(void) {
  for (u32 i = 0; i < 512; ++i) card_block[i] = 0;
}

static void put16(u32 at, u32 v) {
  card_block[at] = v & 0xff;
  card_block[at + 1] = v >> 8;
}

static u32 get16(u32 at) { return card_block[at] | card_block[at + 1] << 8; }

#define ROOT_BLOCK 255u
#define FAT_BLOCK 254u
#define DIR_BLOCK 253u
#define DIR_BLOCKS 13u
#define USER_BLOCKS 200u
#define FAT_FREE 0xfffcu
#define FAT_END 0xfffau

/* A blank card gets its file system as titles write it: the root block, a
 * FAT in which the directory is the chain 253 down to 241, and an empty
 * directory. */
static int __attribute__((noinline)) card_format(void) {
  clear_block();
  for (u32 i = 0; i < 16; ++i) card_block[i] = 0x55;
  static const u8 colour[5] = {1, 0xff, 0xff, 0xff, 0x64};
  static const u8 date[8] = {0x19, 0x98, 0x11, 0x27, 0x00, 0x00, 0x59, 0x04};
  for (u32 i = 0; i < 5; ++i) card_block[0x10 + i] = colour[i];
  for (u32 i = 0; i < 8; ++i) card_block[0x30 + i] = date[i];
  static const u16 layout[7] = {255, 0, ROOT_BLOCK, FAT_BLOCK, 1, DIR_BLOCK, DIR_BLOCKS};
  for (u32 i = 0; i < 7; ++i) put16(0x40 + 2 * i, layout[i]);
  card_block[0x4e] = 5;
  put16(0x50, USER_BLOCKS);
  put16(0x52, 31);
  card_block[0x56] = 0x80;
  if (!card_write(ROOT_BLOCK)) return 0;
  for (u32 k = 0; k < 256; ++k) {
    u32 entry = FAT_FREE;
    if (k == DIR_BLOCK - DIR_BLOCKS + 1 || k >= FAT_BLOCK) entry = FAT_END;
    else if (k > DIR_BLOCK - DIR_BLOCKS + 1) entry = k - 1;
    put16(2 * k, entry);
  }
  if (!card_write(FAT_BLOCK)) return 0;
  clear_block();
  for (u32 k = 0; k < DIR_BLOCKS; ++k)
    if (!card_write(DIR_BLOCK - k)) return 0;
  return 1;
}

static const char save_name[12] = {'T', 'E', 'S', 'T', 'B', 'E', 'D', '_', 'S', 'A', 'V', 'E'};
static const char save_text[] = "KAVRI TESTBED SAVE";

static int is_save_entry(u32 at) {
  if (card_block[at] != 0x33) return 0;
  for (u32 i = 0; i < 12; ++i)
    if (card_block[at + 4 + i] != (u8)save_name[i]) return 0;
  return 1;
}

/* The save: one block holding the text and a byte pattern, a FAT entry that
 * ends its chain and a directory entry naming it. A save already on the card
 * is kept and only read back. */
static void __attribute__((noinline)) card_save(void) {
  if (!card_read(ROOT_BLOCK)) return;
  u32 marked = 0;
  for (u32 i = 0; i < 16; ++i) marked += card_block[i] == 0x55;
  if (marked != 16) {
    if (!card_format()) return;
    serial_text("card: formatted a blank card\n");
  }
  if (!card_read(DIR_BLOCK)) return;
  u32 block = 0xffff;
  for (u32 at = 0; at < 512; at += 32)
    if (is_save_entry(at)) block = get16(at + 2);
  if (block != 0xffff) {
    say("card: save found in block ", block);
    serial_put('\n');
  } else {
    u32 slot = 512;
    for (u32 at = 0; at < 512 && slot == 512; at += 32)
      if (card_block[at] == 0) slot = at;
    if (!card_read(FAT_BLOCK)) return;
    for (u32 k = 0; k < USER_BLOCKS && block == 0xffff; ++k)
      if (get16(2 * k) == FAT_FREE) block = k;
    if (block == 0xffff || slot == 512) {
      serial_text("card: full\n");
      return;
    }
    put16(2 * block, FAT_END);
    static u8 fat[512];
    for (u32 i = 0; i < 512; ++i) fat[i] = card_block[i];
    clear_block();
    for (u32 i = 0; save_text[i]; ++i) card_block[i] = (u8)save_text[i];
    for (u32 i = 32; i < 512; ++i) card_block[i] = (u8)(i * 7 + 3);
    if (!card_write(block)) return;
    for (u32 i = 0; i < 512; ++i) card_block[i] = fat[i];
    if (!card_write(FAT_BLOCK)) return;
    if (!card_read(DIR_BLOCK)) return;
    static const u8 when[8] = {0x20, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x05};
    card_block[slot] = 0x33;
    card_block[slot + 1] = 0;
    put16(slot + 2, block);
    for (u32 i = 0; i < 12; ++i) card_block[slot + 4 + i] = (u8)save_name[i];
    for (u32 i = 0; i < 8; ++i) card_block[slot + 16 + i] = when[i];
    put16(slot + 24, 1);
    put16(slot + 26, 0);
    if (!card_write(DIR_BLOCK)) return;
    say("card: save written to block ", block);
    serial_put('\n');
  }
  if (!card_read(block)) return;
  say("card: save block ", block);
  say(" adler32 ", adler32(card_block, 512));
  serial_put('\n');
}

/* Starts the vibration pack on port A at full power. */
static void __attribute__((noinline)) vibrate(void) {
  const u32 payload[2] = {FN_VIBRATION, 0x00000700u};
  const u32 code = maple_call(TO_VIBRATION, CMD_SET_CONDITION, payload, 2);
  if (code == 0xff) serial_text("vibration: no pack\n");
  else {
    say("vibration: reply ", code);
    serial_put('\n');
  }
}

/* Whether maple_run found a memory card on port A. */
static u32 card_present;

/* The first press of A keeps the save. */
static void __attribute__((noinline)) on_press(u32 pressed, u32 card) {
  static u32 saved;
  /* Compared with 1: the cross compiler at -O1 loses the zero test of a
   * word loaded at the start of a function. */
  if (saved == 1) return;
  if (!(pressed & BUTTON_A)) return;
  saved = 1;
  if (card) card_save();
  else serial_text("card: none to save to\n");
}

/* Polls the controller at every vertical blank for a fixed number of frames
 * and prints each change of its buttons; the first press of A keeps a save
 * on the memory card (the vertical-blank transfers stop meanwhile). */
void maple_run(void) {
  REG32(MDTSEL) = 0;
  REG32(MDEN) = 1;
  REG32(ISTNRM) = IRQ_MAPLE;
  REG32(IML6NRM) |= IRQ_MAPLE;

  const u32 payload = FN_CONTROLLER;
  u32 card = 0;
  if (maple_call(TO_CONTROLLER, CMD_CONDITION, &payload, 1) != REPLY_DATA) {
    serial_text("maple: no controller on port A\n");
  } else {
    card = maple_reply[0] >> 16 & 1;
    serial_text(card ? "card: present\n" : "card: none\n");
    vibrate();
    /* Kept only now: stored before the text was chosen, the cross compiler
     * (GCC 12, -O1) chose the text by a T bit that its NEGC had already
     * overwritten. */
    card_present = card;
  }

  poll_list[0] = 0x80000001u;
  poll_list[1] = (u32)poll_reply;
  poll_list[2] = frame_header(CMD_CONDITION, TO_CONTROLLER, 1);
  poll_list[3] = FN_CONTROLLER;
  u32 buttons = 0xffff;
  for (u32 poll = 0; poll < POLLS; ++poll) {
    REG32(MDSTAR) = (u32)poll_list;
    const u32 seen = maple_irqs;
    REG32(MDTSEL) = 1;
    if (!wait_maple(seen)) {
      serial_text("maple: no vertical-blank transfer\n");
      break;
    }
    REG32(MDTSEL) = 0;
    const u32 now = poll_reply[0] == 0xffffffffu ? 0xffff : poll_reply[2] & 0xffff;
    if (now != buttons) {
      say("maple: poll ", poll);
      say(" buttons ", now);
      serial_put('\n');
      on_press(buttons & ~now, card);
      buttons = now;
    }
  }
  REG32(MDTSEL) = 0;
  REG32(IML6NRM) &= ~IRQ_MAPLE;
  REG32(MDEN) = 0;
  say("maple: polls ", POLLS);
  serial_put('\n');
}

/* Buttons newly pressed in a later part, with the bus idle and its
 * vertical-blank transfers stopped: the first press of A keeps the save,
 * unless maple_run's polls kept it already. */
void maple_press(u32 pressed) { on_press(pressed, card_present); }
