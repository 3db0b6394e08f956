// The bindings editor as Live drives it once per present, on a Live that
// was never opened: the UI keys of the last poll are set by hand and the
// captured input comes through HostInput's key events, as Live::poll feeds
// them. F1 opens and closes it, Return waits for an input that is then
// bound and applied at once, escape first abandons a wait and then closes,
// and escape ends the run again only after the key that closed the editor
// was let go; closing writes the bindings file only after a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/system.h"
#include "frontend/bindings_file.h"
#include "frontend/live.h"
#include "frontend/platform_sdl.h"
#include "graphics/devices/pvr_core.h"

namespace kavri::frontend {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kUp = 0, kDown = 1, kRight = 3, kReturn = 8;

class LiveEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("kavri-live-editor-" + std::to_string(getpid()));
    fs::create_directories(folder);
    file = (folder / "bindings.txt").string();
    live = make_live(machine.memory, core);
    live->bindings_file = file;
    live->apply_bindings(default_bindings());
  }
  void TearDown() override {
    live.reset();
    fs::remove_all(folder);
  }
  // One present's worth: the keys pressed at this poll (held from the last
  // one are still down unless released), then the editor's driver. Returns
  // what it printed.
  std::string present(std::initializer_list<uint32_t> pressed, std::initializer_list<uint32_t> held = {}) {
    for (uint32_t i = 0; i < kUiKeys; ++i) live->ui_pressed[i] = live->ui_down[i] = false;
    for (uint32_t k : held) live->ui_down[k] = true;
    for (uint32_t k : pressed) live->ui_pressed[k] = live->ui_down[k] = true;
    testing::internal::CaptureStdout();
    live->update_bindings_screen();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  // A key event during the poll, as Live::poll hands it to HostInput.
  bool key_event(uint32_t scancode) {
    return live->input.key_down(scancode, scancode == platform::kScancodeEscape, false, 1000);
  }
  std::string file_text() {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  System machine;
  pvr::Core core{machine.scheduler, machine.holly_intc, machine.spg, machine.memory};
  std::unique_ptr<Live> live;
  fs::path folder;
  std::string file;
};

TEST_F(LiveEditor, F1OpensAndClosesAndAnUnchangedSetIsNotWritten) {
  EXPECT_FALSE(live->editor_open());
  EXPECT_TRUE(live->escape_quits);
  EXPECT_EQ(present({kUiF1}), "");
  EXPECT_TRUE(live->editor_open());
  EXPECT_EQ(live->editor.row, 3);
  EXPECT_FALSE(live->escape_quits);  // escape belongs to the editor
  EXPECT_TRUE(live->editor.bindings == live->input.bindings);
  // F1 held over the next present does nothing more.
  present({}, {kUiF1});
  EXPECT_TRUE(live->editor_open());
  EXPECT_EQ(present({kUiF1}), "");
  EXPECT_FALSE(live->editor_open());
  EXPECT_FALSE(fs::exists(file));
  // Escape quits again from the first present on which it is up.
  EXPECT_TRUE(live->rearm_escape);
  present({});
  EXPECT_TRUE(live->escape_quits);
  EXPECT_FALSE(live->rearm_escape);
}

TEST_F(LiveEditor, ReturnOnARowWaitsForAKeyThatIsBoundAppliedAndSaved) {
  present({kUiF1});
  present({kReturn});  // on the row of A
  EXPECT_TRUE(live->editor.capturing);
  EXPECT_TRUE(live->input.capturing);
  // The next key is captured by the poll and bound at the next present.
  EXPECT_TRUE(key_event(platform::kScancodeA + ('P' - 'A')));
  present({});
  EXPECT_FALSE(live->editor.capturing);
  const Binding p{BindingKind::key, "P", 1};
  EXPECT_EQ(live->editor.bindings.keyboard[0], p);
  // In use at once, resolved to the scancode of P.
  EXPECT_EQ(live->input.bindings.keyboard[0], p);
  EXPECT_EQ(live->input.resolved[0].kind, BindingKind::key);
  EXPECT_EQ(live->input.resolved[0].code, int32_t(platform::kScancodeA + ('P' - 'A')));
  EXPECT_TRUE(live->bindings_changed);
  // Closing writes the file.
  EXPECT_EQ(present({kUiF1}), "bindings saved to " + file + "\n");
  EXPECT_FALSE(live->editor_open());
  EXPECT_FALSE(live->bindings_changed);
  Bindings expected = default_bindings();
  expected.keyboard[0] = p;
  EXPECT_EQ(file_text(), format_bindings(expected));
  // Reopened and closed without a change: nothing more is written.
  fs::remove(file);
  present({kUiF1});
  EXPECT_EQ(present({kUiF1}), "");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(LiveEditor, EscapeFirstAbandonsTheWaitThenClosesAndOnlyAFreshPressQuits) {
  present({kUiF1});
  present({kReturn});
  // Escape during the wait: the poll cancels the capture and the editor
  // stays open, though the escape key also reads as pressed.
  EXPECT_TRUE(key_event(platform::kScancodeEscape));
  present({kUiEscape});
  EXPECT_TRUE(live->editor_open());
  EXPECT_FALSE(live->editor.capturing);
  EXPECT_EQ(live->editor.bindings.keyboard[0], default_bindings().keyboard[0]);
  // A second escape closes the editor; while that escape is held it does
  // not end the run.
  EXPECT_EQ(present({kUiEscape}), "");
  EXPECT_FALSE(live->editor_open());
  present({}, {kUiEscape});
  EXPECT_FALSE(live->escape_quits);
  present({});
  EXPECT_TRUE(live->escape_quits);
}

TEST_F(LiveEditor, F1WhileWaitingClosesAtOnce) {
  present({kUiF1});
  present({kReturn});
  ASSERT_TRUE(live->input.capturing);
  // The poll hands F1 itself to the capture; the press closes the editor
  // and the captured key is dropped with the capture.
  key_event(platform::kScancodeF1);
  EXPECT_EQ(present({kUiF1}), "");
  EXPECT_FALSE(live->editor_open());
  EXPECT_FALSE(live->input.capturing);
  EXPECT_EQ(live->input.bindings.keyboard[0], default_bindings().keyboard[0]);
  EXPECT_FALSE(fs::exists(file));
  // A key that comes afterwards is no capture.
  EXPECT_FALSE(key_event(platform::kScancodeA));
  Binding none;
  bool cancelled = false;
  EXPECT_FALSE(live->take_captured_input(none, cancelled));
}

TEST_F(LiveEditor, SettingsApplyAtOnceAndCloseSavesThem) {
  present({kUiF1});
  // Up twice from A reaches DEAD ZONE; right raises it by 5.
  present({kUp});
  present({kUp});
  present({kRight});
  EXPECT_EQ(live->input.bindings.deadzone, 25);
  // Down to CLOSE (row 19) and Return on it: closed and saved.
  for (int i = 0; i < 18; ++i) present({kDown});
  ASSERT_EQ(live->editor.row, 19);
  EXPECT_EQ(present({kReturn}), "bindings saved to " + file + "\n");
  EXPECT_FALSE(live->editor_open());
  EXPECT_NE(file_text().find("deadzone = 25\n"), std::string::npos);
}

TEST_F(LiveEditor, WithoutAFileTheChangeHoldsForThisRunOnly) {
  live->bindings_file.clear();
  present({kUiF1});
  present({kUp});
  present({kUp});
  present({kRight});
  EXPECT_EQ(present({kUiF1}), "bindings changed for this run only: no file to save them in\n");
  EXPECT_EQ(live->input.bindings.deadzone, 25);
}

}  // namespace
}  // namespace kavri::frontend
