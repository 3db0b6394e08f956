// Scripted presses, recordings and their replay, port A's devices and the
// per-frame input hook, over a bare machine whose video timing drives the
// hook as in a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/input_script.h"
#include "tests/maple/rig.h"
#include "tests/support/child_process.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using maple::test::Rig;

// Checks the path from text to controller state: recording lines are parsed or written, InputHook
// applies presses and replayed changes to the pad, and the result is recorded again. The small
// Hook struct steps this frame by frame without a machine, while PlayedRun drives it from video
// timing and hashes what the guest writes. Frames go forward within a replay, because the hook
// keeps its position in the list. file_text takes the stream's current position as the length, so
// it expects a stream left at its end, as after writing.
std::string file_text(std::FILE* f) {
  std::string s(size_t(std::ftell(f)), '\0');
  std::rewind(f);
  s.resize(std::fread(s.data(), 1, s.size(), f));
  return s;
}

using kavri::test::TempDir;

TEST(Recording, LinesReadAndWritten) {
  struct Case {
    const char* line;
    bool taken;
    ControllerChange change;
  };
  // Values too wide for their field keep the low bits: 0x1fffb becomes 0xFFFB and 300 becomes 44.
  // The buttons are read as hexadecimal and the other numbers as decimal. An empty state stands
  // for the pad at rest, with buttons ffff, triggers 0 and sticks 128.
  const Case cases[] = {
      {"120 0x1fffb 300 0 128 128 128 128", true, {120, {0xFFFB, 44, 0, 128, 128, 128, 128}}},
      {"  7\tfffe 1 2 3 4 5 6 trailing words", true, {7, {0xFFFE, 1, 2, 3, 4, 5, 6}}},
      {"0 ffff 0 0 128 128 128 128\r", true, {0, {}}},
      {"120 fffb 0 0 128 128 128", false, {}},
      {"# 1 ffff 0 0 1 1 1 1", false, {}},
      {"", false, {}},
      {" # not a comment, not numbers", false, {}},
      {"x 1 2 3 4 5 6 7", false, {}},
  };
  for (const Case& c : cases) {
    const auto got = parse_recording_line(c.line);
    ASSERT_EQ(got.has_value(), c.taken) << c.line;
    // A refused line has no value to compare.
    if (!got) continue;
    EXPECT_EQ(got->frame, c.change.frame) << c.line;
    EXPECT_EQ(got->state, c.change.state) << c.line;
  }
  // The largest frame number must print unsigned, and the buttons are padded to four hexadecimal
  // digits.
  EXPECT_EQ(format_recording_line(18446744073709551615ull, {0x00AB, 255, 1, 2, 3, 4, 5}),
            "18446744073709551615 00ab 255 1 2 3 4 5\n");
  // A written line reads back as itself.
  const ControllerState s{0x1234, 9, 8, 7, 6, 5, 4};
  // The written line ends in a newline, which the line parser accepts.
  const auto back = parse_recording_line(format_recording_line(42, s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame, 42u);
  EXPECT_EQ(back->state, s);
  // The header, the blank line and the word "bad" are passed over without ending the parse.
  const Recording all =
      parse_recording(std::string(kRecordingHeader) + "5 fffe 0 0 1 1 1 1\n\nbad\n3 fffd 0 0 1 1 1 1\n");
  ASSERT_EQ(all.changes.size(), 2u);
  EXPECT_EQ(all.changes[0].frame, 5u);
  EXPECT_EQ(all.changes[1].frame, 3u) << "file order is kept";
  EXPECT_EQ(all.cut_line, 0u);
}

// Every line is written with its newline, so a last line without one was cut
// short: "12 fff" would read as a real change of the buttons to 0x0fff.
TEST(Recording, LastLineWithoutItsNewlineIsNeverData) {
  const struct Case {
    std::string text;
    size_t changes;
    // Counts from 1 and includes comments and blank lines, with 0 for a recording that is not cut.
    // "# header", a blank, one change and a lone "#" give 4.
    size_t cut_line;
  } cases[] = {
      {"", 0, 0},
      {"5 fffe 0 0 1 1 1 1\n", 1, 0},
      {"5 fffe 0 0 1 1 1 1\n12 fff", 1, 2},
      {"5 fffe 0 0 1 1 1 1\n12 fffb 0 0 128 128 128 128", 1, 2},
      {"# header\n\n5 fffe 0 0 1 1 1 1\n#", 1, 4},
      {"5 fffe 0 0 1 1 1 1\r\n6 fffd 0 0 1 1 1 1\r", 1, 2},
  };
  for (const Case& c : cases) {
    // The changes before the cut are still returned, and it is for the caller to refuse the
    // recording. A lone carriage return does not end a line, so the last case is cut as well.
    const Recording r = parse_recording(c.text);
    EXPECT_EQ(r.changes.size(), c.changes) << c.text;
    EXPECT_EQ(r.cut_line, c.cut_line) << c.text;
  }
}

// The hook over a controller alone, frame by frame.
struct Hook {
  uint64_t frame = 0;
  maple::Controller pad;
  InputHook hook;
  // The hook holds this object's address and a pointer to its pad, so a Hook must stay where it
  // was built and not be copied.
  Hook() {
    hook.frame = [this] { return frame; };
    hook.port_a = &pad;
  }
  // The pad and the hook keep their state between calls, so a result can depend on the frames
  // asked for earlier.
  uint16_t buttons_at(uint64_t f) {
    frame = f;
    apply_frame_input(hook);
    return pad.state.buttons;
  }
};

TEST(InputHook, PressesHoldForEightFrames) {
  Hook h;
  h.hook.presses = {{100, maple::kButtonA}};
  EXPECT_EQ(h.buttons_at(99), 0xFFFF);
  // The press covers frames 100 to 107. Pressing clears a bit, so A, which is bit 2, turns 0xFFFF
  // into 0xFFFB.
  for (uint64_t f = 100; f < 108; ++f) EXPECT_EQ(h.buttons_at(f), 0xFFFB) << f;
  EXPECT_EQ(h.buttons_at(108), 0xFFFF);
  h.hook.presses = {{100, maple::kButtonA}, {100, maple::kButtonB}, {104, maple::kButtonStart}};
  EXPECT_EQ(h.buttons_at(100), 0xFFF9);
  // Presses that overlap are combined: A, B and Start clear 4, 2 and 8, which leaves 0xFFF1. By
  // frame 110 just Start, pressed at 104, is still held.
  EXPECT_EQ(h.buttons_at(107), 0xFFF1);
  EXPECT_EQ(h.buttons_at(110), 0xFFF7);
  // A press near the end of the frame numbers does not wrap round.
  h.hook.presses = {{~uint64_t(0) - 2, maple::kButtonX}};
  // The press is at 2^64 - 3. Subtracting that from 3 wraps to 6, which would look like the
  // seventh frame of the press.
  EXPECT_EQ(h.buttons_at(3), 0xFFFF);
  // Adding eight to the press frame wraps to 5, so comparing with such an end would release the
  // button too early.
  EXPECT_EQ(h.buttons_at(~uint64_t(0)), 0xFBFF);
}

TEST(InputHook, ReplayAppliesDueEntriesInFileOrderAndPressesOverrideButtons) {
  Hook h;
  h.hook.replay = {{50, {0xFFFE, 1, 0, 128, 128, 128, 128}},
                   {40, {0xFFFD, 2, 0, 128, 128, 128, 128}},
                   {60, {0xFFFB, 3, 0, 128, 128, 128, 128}}};
  // The entry for frame 40 waits behind the one for frame 50, since the list is taken from the
  // front and is not sorted.
  EXPECT_EQ(h.buttons_at(45), 0xFFFF);
  EXPECT_EQ(h.buttons_at(50), 0xFFFD) << "both due entries, the second wins";
  EXPECT_EQ(h.pad.state.rtrigger, 2);
  // Nothing new is due here, so the pad keeps the last replayed state.
  EXPECT_EQ(h.buttons_at(59), 0xFFFD);
  EXPECT_EQ(h.buttons_at(60), 0xFFFB);
  EXPECT_EQ(h.hook.replay_position, 3u);

  Hook both;
  both.hook.replay = {{0, {0xFFFE, 7, 8, 1, 2, 3, 4}}};
  both.hook.presses = {{10, maple::kButtonY}};
  // With a list of presses present, the replayed 0xFFFE is overwritten even before the first
  // press. Triggers and sticks still come from the replay.
  EXPECT_EQ(both.buttons_at(0), 0xFFFF) << "the presses decide the buttons in every frame";
  EXPECT_EQ(both.buttons_at(10), 0xFDFF);
  EXPECT_EQ(both.pad.state.rtrigger, 7);
  EXPECT_EQ(both.pad.state.joy2_y, 4);
}

TEST(InputHook, RecordingWritesChangedFramesOnly) {
  TempDir dir("maple-input");
  const std::string path = dir / "rec.txt";
  Hook h;
  std::FILE* err = std::tmpfile();
  // A false result means the recording is open; a refusal gives 2, as below.
  ASSERT_FALSE(open_recording(path, h.hook, err));
  h.hook.presses = {{3, maple::kButtonC}, {20, maple::kButtonZ}};
  for (uint64_t f = 0; f < 30; ++f) h.buttons_at(f);
  std::FILE* out = std::tmpfile();
  // The two presses make four changes, at 3, 11, 20 and 28, and the state at frame 0 makes the
  // fifth.
  EXPECT_TRUE(close_recording(h.hook, path, 30, out, err));
  EXPECT_EQ(file_text(out), "input: recorded 5 controller changes over 30 frames to " + path + "\n");
  EXPECT_EQ(file_text(err), "");
  EXPECT_EQ(kavri::test::slurp(path), std::string(kRecordingHeader) +
                                 "0 ffff 0 0 128 128 128 128\n"  // the first frame, at rest
                                 "3 fffe 0 0 128 128 128 128\n"
                                 "11 ffff 0 0 128 128 128 128\n"
                                 "20 feff 0 0 128 128 128 128\n"
                                 "28 ffff 0 0 128 128 128 128\n");
  // C and Z are in the recording but read as released by the title.
  h.pad.state.buttons = 0xFEFE;
  std::vector<uint8_t> reply;
  const uint32_t fn = maple::kFunctionController;
  h.pad.handle_command(maple::kCmdGetCondition, &fn, 1, reply);
  // The function word fills the first four bytes of the reply, and the buttons follow with the low
  // byte first.
  EXPECT_EQ(reply[4] | reply[5] << 8, 0xFFFF);

  EXPECT_EQ(open_recording(dir / "no/such/folder.txt", h.hook, err), 2);
  EXPECT_NE(file_text(err).find("--record-input " + dir / "no/such/folder.txt" + ": cannot write it\n"),
            std::string::npos);
}

TEST(InputHook, ReplayFileMessages) {
  TempDir dir("maple-input");
  std::ofstream(dir / "comments.txt") << "# only\n# comments\n";
  InputHook hook;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // A file without changes is accepted as an empty replay.
  EXPECT_FALSE(read_replay_file(dir / "comments.txt", hook, out, err));
  EXPECT_EQ(file_text(out), "input: replaying 0 controller changes from " + dir / "comments.txt" + "\n");
  EXPECT_EQ(read_replay_file(dir / "missing.txt", hook, out, err), 2);
  EXPECT_EQ(file_text(err), "--replay-input " + dir / "missing.txt" + ": cannot read it\n");
  EXPECT_EQ(read_replay_file(dir.path.string(), hook, out, err), 2) << "a folder cannot be read";

  // A cut last line, a pipe, a device and a file past the limit are refused,
  // each with its reason, before anything is replayed.
  std::ofstream(dir / "cut.txt") << kRecordingHeader << "5 fffe 0 0 1 1 1 1\n12 fff";
  // Nothing has this pipe open for writing, so an ordinary blocking open for reading would hang
  // the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::ofstream(dir / "big.txt") << kRecordingHeader;
  // Growing the file by its size alone puts it one byte past the limit without writing its
  // contents.
  fs::resize_file(dir / "big.txt", kRecordingFileLimit + 1);
  const std::pair<std::string, std::string> refused[] = {
      {dir / "cut.txt", ": line 3 has no newline at its end, so the recording was cut short there; remove that "
                        "line to replay the rest\n"},
      {dir / "pipe.txt", ": not a regular file\n"},
      {"/dev/zero", ": not a regular file\n"},
      {dir / "big.txt", ": 67108865 bytes, more than a controller recording may hold (67108864)\n"},
  };
  for (const auto& [path, message] : refused) {
    std::FILE* e = std::tmpfile();
    // Starts from an empty list, so the check below shows that even the whole change in cut.txt,
    // which stands before the cut line, was not loaded.
    hook.replay.clear();
    EXPECT_EQ(read_replay_file(path, hook, out, e), 2) << path;
    EXPECT_EQ(file_text(e), "--replay-input " + path + message);
    EXPECT_TRUE(hook.replay.empty());
  }
}

// The recording reaches the file line by line: a run killed part way keeps
// every line written before the kill, and no line is cut.
TEST(InputHook, KilledRecordingKeepsItsLines) {
  TempDir dir("maple-input");
  const std::string path = dir / "rec.txt";
  std::ofstream(path) << "an older recording, to be replaced\n";
  ASSERT_TRUE(kavri::test::killed_in_child([&](const auto& kill_here) {
    Hook h;
    std::FILE* err = std::tmpfile();
    // The codes 10 and 11 mark the two ways of not being killed: the recording did not open, or
    // the kill returned.
    if (open_recording(path, h.hook, err)) return 10;
    h.hook.presses = {{3, maple::kButtonA}};
    for (uint64_t f = 0; f < 30; ++f) h.buttons_at(f);
    // close_recording has not run at this point, so the lines found afterwards had already left
    // the process's own buffers.
    kill_here();
    return 11;
  }));
  EXPECT_EQ(kavri::test::slurp(path), std::string(kRecordingHeader) +
                                          "0 ffff 0 0 128 128 128 128\n"
                                          "3 fffb 0 0 128 128 128 128\n"
                                          "11 ffff 0 0 128 128 128 128\n");
  // The recording is written under its final name, with no temporary file beside it.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"rec.txt"});
}

TEST(PortA, DevicesAndVibrationRouting) {
  Rig rig;
  VibrationRouting routing;
  auto card = make_memory_card();
  // The card is moved to the bus below, so its address is taken first.
  maple::MemoryCard* raw_card = card.get();
  const PortA port = attach_port_a(rig.bus, std::move(card), routing);
  EXPECT_EQ(port.card, raw_card);
  EXPECT_EQ(rig.bus.subunits[0][0].get(), raw_card);
  EXPECT_EQ(rig.bus.units[0].get(), port.controller);
  EXPECT_EQ(port.controller->state, ControllerState{});
  ASSERT_NE(routing.packs[0], nullptr);
  EXPECT_EQ(rig.bus.subunits[0][1].get(), routing.packs[0]);
  EXPECT_EQ(routing.packs[0]->auto_stop, 19);

  std::vector<uint8_t> reply;
  const uint32_t set[] = {maple::kFunctionVibration, 0x00000700};
  // Headless: nothing to rumble.
  EXPECT_EQ(routing.packs[0]->handle_command(maple::kCmdSetCondition, set, 2, reply), 7);
  struct Rumble {
    uint32_t port;
    float strength;
    uint32_t duration;
  };
  std::vector<Rumble> rumbles;
  // The packs were attached before this callback was set, yet they use it. They look it up through
  // routing at the time of a vibration, so routing must outlive them.
  routing.rumble = [&](uint32_t p, float s, uint32_t d) { rumbles.push_back({p, s, d}); };
  routing.packs[0]->handle_command(maple::kCmdSetCondition, set, 2, reply);
  // The port given when a pack is attached is the one passed to the callback, so two packs sharing
  // one routing can be told apart.
  attach_vibration_pack(rig.bus, routing, 2)->handle_command(maple::kCmdSetCondition, set, 2, reply);
  ASSERT_EQ(rumbles.size(), 2u);
  EXPECT_EQ(rumbles[0].port, 0u);
  EXPECT_EQ(rumbles[1].port, 2u);
  EXPECT_FLOAT_EQ(rumbles[1].strength, 1.0f);
  EXPECT_EQ(rumbles[1].duration, 5000u);

  Rig bare;
  VibrationRouting r2;
  // A null card leaves its sub-unit slot empty.
  EXPECT_EQ(attach_port_a(bare.bus, nullptr, r2).card, nullptr);
  EXPECT_FALSE(bare.bus.subunits[0][0]);
}

// A title stand-in on a bare machine: it polls port A by Maple DMA at every
// vertical blank and writes what it read into RAM. The machine's video timing
// calls the input hook; every guest write is hashed.
struct PlayedRun {
  Rig rig;
  VibrationRouting routing;
  InputHook hook;
  std::vector<uint64_t> hashes;  // after each frame

  static constexpr uint32_t kList = 0x0C010000;
  static constexpr uint32_t kReply = 0x0C010100;
  static constexpr uint32_t kLog = 0x0C020000;

  // The callbacks set here hold this object's address, so a PlayedRun must not be copied or moved.
  PlayedRun() {
    const PortA port = attach_port_a(rig.bus, nullptr, routing);
    hook.port_a = port.controller;
    hook.bus = &rig.bus;
    hook.frame = [this] { return rig.machine.spg.field_count; };
    // One transfer: its control word, the reply address, then command 9 with one payload word, the
    // controller function.
    rig.put(kList, maple::test::le_words({0x80000001, kReply, 0x01002009, 0x01000000}));
    rig.machine.memory.set_hash_writes(true);
    rig.reg(maple::kRegMDSTAR, kList);
    rig.reg(maple::kRegMDTSEL, 1);
    rig.reg(maple::kRegMDEN, 1);
    // The title reads its reply before the new input is applied, so a change can reach the log at
    // the next frame at the earliest.
    rig.machine.spg.on_frame = [this] {
      title_frame();
      apply_frame_input(hook);
    };
  }
  void title_frame() {
    mem::LvMemory& m = rig.machine.memory;
    // A frame without a finished transfer adds no hash, so there can be fewer hashes than frames.
    if (!rig.machine.holly_intc.pending(maple::kIrqMapleDma)) return;
    rig.machine.holly_intc.clear(maple::kIrqMapleDma);
    // The log is a ring of 512 entries of 8 bytes, so frame 513 uses entry 1 again.
    const uint32_t f = uint32_t(rig.machine.spg.field_count);
    // Skips the reply header and the function word. Buttons and triggers come from offset 8, the
    // sticks from offset 12.
    m.write32(kLog + 8 * (f % 512), m.read32(kReply + 8));
    m.write32(kLog + 8 * (f % 512) + 4, m.read32(kReply + 12));
    hashes.push_back(m.write_hash);
  }
  void run_frames(uint64_t n) {
    // Here n is a total field count, not a number of further frames. Advancing one line at a time
    // stops the run close to the field wanted.
    while (rig.machine.spg.field_count < n)
      rig.machine.scheduler.run_until(rig.machine.scheduler.now + rig.machine.spg.line_period);
  }
};

TEST(InputHook, RecordedRunReplaysToTheSameWrites) {
  TempDir dir("maple-input");
  const std::string path = dir / "run.txt";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<uint64_t> recorded;
  {
    PlayedRun run;
    // Sticks and triggers from a hand-made recording, buttons from presses.
    std::ofstream(dir / "sticks.txt") << "10 ffff 40 0 128 128 128 128\n30 ffff 0 200 10 250 128 128\n";
    ASSERT_FALSE(read_replay_file(dir / "sticks.txt", run.hook, out, err));
    // These presses replace the ffff buttons of sticks.txt, so the new recording combines both
    // sources.
    run.hook.presses = parse_presses("a@5,start@20,b@22,right@40");
    ASSERT_FALSE(open_recording(path, run.hook, err));
    run.run_frames(60);
    ASSERT_TRUE(close_recording(run.hook, path, 60, out, err));
    recorded = run.hashes;
    EXPECT_GT(run.hook.port_a->polls, 50u);
  }
  std::vector<uint64_t> replayed;
  {
    PlayedRun run;
    // No presses are set in this run, so the buttons come from the recording too.
    ASSERT_FALSE(read_replay_file(path, run.hook, out, err));
    run.run_frames(60);
    replayed = run.hashes;
  }
  std::vector<uint64_t> idle;
  {
    PlayedRun run;
    run.run_frames(60);
    idle = run.hashes;
  }
  // Two empty lists would also compare equal, so the run must first have produced hashes.
  ASSERT_GT(recorded.size(), 50u);
  EXPECT_EQ(replayed, recorded);
  EXPECT_NE(idle, recorded) << "the input does reach the guest's writes";
}

}  // namespace
}  // namespace kavri
