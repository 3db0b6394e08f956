/*
 * Collects stereo frames into 512-frame blocks and hands them to a playback stream through three
 * callbacks. open builds those callbacks around an SDL device and passes them to open_stream; from
 * there on push, flush and close use only the callbacks.
 */
#include "sound/audio_out.h"

#include "core/fp_guard.h"
#include "frontend/platform_sdl.h"

namespace kavri {

bool AudioOut::open(uint32_t rate) {
  close();
  this->rate = rate;
  if (!platform::init_subsystem(platform::Subsystem::audio)) {
    error = "SDL_InitSubSystem(audio): " + platform::last_error();
    return false;
  }
  platform::AudioDevice device = platform::open_audio_queue(rate, 2);
  if (device == 0) {
    // Failed steps are undone by hand, in reverse order, because close() would erase the message
    // just set.
    error = "SDL_OpenAudioDeviceStream: " + platform::last_error();
    platform::quit_subsystem(platform::Subsystem::audio);
    return false;
  }
  if (!platform::resume_audio(device)) {
    error = "SDL_ResumeAudioStreamDevice: " + platform::last_error();
    platform::close_audio(device);
    platform::quit_subsystem(platform::Subsystem::audio);
    return false;
  }
  AudioStream s;
  s.put = [device](const void* data, uint32_t bytes) {
    return platform::queue_audio(device, data, bytes);
  };
  s.queued_bytes = [device] { return platform::queued_audio_bytes(device); };
  s.destroy = [device] {
    platform::close_audio(device);
    platform::quit_subsystem(platform::Subsystem::audio);
  };
  open_stream(rate, std::move(s));
  return true;
}

void AudioOut::open_stream(uint32_t rate, AudioStream s) {
  if (is_open()) close();
  this->rate = rate;
  stream = std::move(s);
  buffer.clear();
  buffer.reserve(2 * kBlockFrames);
}

void AudioOut::push(int16_t left, int16_t right) {
  if (!is_open()) return;
  buffer.push_back(left);
  buffer.push_back(right);
  ++pushed;
  if (buffer.size() < 2 * kBlockFrames) return;
  // A full block goes to the host's stream from inside the guest's run, in
  // the guest's floating-point mode; the host's side runs in its own.
  HostFpGuard host_mode;
  // The backlog is measured without the new block: at exactly 8,192 queued frames the block still
  // goes in, making 8,704.
  if (queued_frames() > max_queued) {
    dropped += kBlockFrames;
    buffer.clear();
    return;
  }
  put_buffer();
}

void AudioOut::flush() {
  // The backlog limit is not applied here.
  if (is_open() && !buffer.empty()) put_buffer();
}

void AudioOut::put_buffer() {
  uint32_t bytes = uint32_t(buffer.size() * sizeof(int16_t));
  if (stream.put(buffer.data(), bytes))
    ++blocks;
  else
    dropped += buffer.size() / 2;
  // The block is given up whether or not it was taken, with no second try; clear keeps the
  // reserved space for the next one.
  buffer.clear();
}

uint32_t AudioOut::queued_frames() const {
  if (!is_open() || !stream.queued_bytes) return 0;
  // A frame is two 16-bit samples, 4 bytes.
  return stream.queued_bytes() / 4;
}

// Frames still in the buffer are discarded, so call flush first to hear them. The counters keep
// their values.
void AudioOut::close() {
  if (is_open()) {
    if (stream.destroy) stream.destroy();
    stream = AudioStream{};
  }
  buffer.clear();
  buffer.shrink_to_fit();
  error.clear();
}

}  // namespace kavri
