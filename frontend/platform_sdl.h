// The program's one way to SDL: every SDL call of the program is made in
// platform_sdl.cpp, and this header names no SDL type, so the rest of the
// program builds without SDL's headers and a move to another SDL version
// stays inside this pair of files.
//
// Calls that can fail return false (or 0 for a handle) and leave SDL's reason
// in last_error(). Everything here is called from the one host thread.
#pragma once

#include <cstdint>
#include <string>

namespace kavri::platform {

// SDL's text for the last failure.
std::string last_error();

// --- Start-up --------------------------------------------------------------

// Call before SDL is first initialised in a run that reads no SDL events (a
// run without a window). SDL then installs no handlers of its own for SIGINT
// and SIGTERM; with them those signals would become quit events that nobody
// reads, and the process would not stop.
void leave_signals_alone();

// The parts of SDL the program initialises, each on first use.
enum class Subsystem {
  audio,
};

// SDL counts these: every successful init_subsystem is matched by one
// quit_subsystem.
bool init_subsystem(Subsystem subsystem);
void quit_subsystem(Subsystem subsystem);

// --- Audio -----------------------------------------------------------------

// An open playback device; 0 is none.
using AudioDevice = uint32_t;

// Opens the default playback device for signed 16-bit little-endian samples,
// interleaved, at `rate` frames per second, fed from a queue (no callback).
// The device starts paused. Needs the audio subsystem.
AudioDevice open_audio_queue(uint32_t rate, uint32_t channels);

// Starts the device playing; false when it did not start.
bool resume_audio(AudioDevice device);

// Appends `bytes` bytes of samples to the device's queue.
bool queue_audio(AudioDevice device, const void* data, uint32_t bytes);

// Bytes queued and not yet played.
uint32_t queued_audio_bytes(AudioDevice device);

// Stops the device and drops whatever is still queued.
void close_audio(AudioDevice device);

}  // namespace kavri::platform
