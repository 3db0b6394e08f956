// The host audio output: the sound chip's samples on the host's default
// playback device, as signed 16-bit little-endian stereo at the rate it is
// opened with (44,100 Hz in this system).
//
// Samples arrive one stereo frame at a time and go to the device's queue in
// blocks of 512 frames. While the queue already holds more than max_queued
// frames a full block is dropped and counted instead, so the backlog this
// output creates stays below max_queued + 512 frames (about 0.2 s with the
// run's 8,192). A block whose queue call fails counts as dropped too, so
// pushed - dropped is always the number of frames the device was given.
//
// Open fails with one message in `error`; nothing else fails. All calls come
// from the one host thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavri {

// A host playback stream as AudioOut feeds it: the device's queue in a run
// (through the platform layer), a fake in tests.
struct AudioStream {
  std::function<bool(const void* data, uint32_t bytes)> put;  // true when queued
  std::function<uint32_t()> queued_bytes;                     // queued, not yet played
  std::function<void()> destroy;                              // once, at close
};

class AudioOut {
 public:
  static constexpr uint32_t kBlockFrames = 512;

  AudioOut() = default;
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;
  ~AudioOut() { close(); }

  // Closes any stream it holds, then opens the default playback device at
  // `rate` and starts it. False, with the failed step and SDL's reason in
  // `error`, when any step fails; it is then closed.
  bool open(uint32_t rate);

  // The same on a stream the caller made (tests).
  void open_stream(uint32_t rate, AudioStream stream);

  bool is_open() const { return bool(stream.put); }

  // One stereo frame. Does nothing while closed.
  void push(int16_t left, int16_t right);

  // Hands a partly filled block to the stream as one short block.
  void flush();

  // Frames queued and not yet played; 0 while closed.
  uint32_t queued_frames() const;

  void close();

  uint32_t max_queued = 8192;  // the largest backlog, in frames, at which a block is still queued
  uint64_t pushed = 0;         // frames pushed while open, dropped ones included
  uint64_t dropped = 0;        // frames not handed to the stream
  uint64_t blocks = 0;         // blocks the stream took
  AudioStream stream;          // none while closed
  std::vector<int16_t> buffer; // the block being filled, left and right interleaved
  uint32_t rate = 0;           // frames per second
  std::string error;           // why the last open failed

 private:
  // Hands the buffer to the stream and empties it.
  void put_buffer();
};

}  // namespace kavri
