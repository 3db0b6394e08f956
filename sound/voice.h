// One of the sound chip's 64 channels: it plays a sample from sound RAM (16-bit
// or 8-bit PCM, 4-bit ADPCM, ADPCM as a long stream, or noise) at a pitch set
// by OCT and FNS, loops or stops at its loop points, and shapes the result with
// its filter, amplitude envelope, LFO and levels into a left output, a right
// output and a send to the effects DSP, once per output sample.
//
// A channel reads its registers straight from its 128-byte slice of the chip's
// register image. The chip stores every write in the image first and then
// calls write_register, which derives again whatever the written register
// feeds (the tables of derived values are in the stage files: envelope.h,
// filter.h, lfo.h, levels.h). Everything runs on the one host thread.
#pragma once

#include <cstdint>

namespace kavri::aica {

class SoundEngine;

// Sample formats, as PCMS selects them (noise by SSCTL, whatever PCMS says).
enum class SampleFormat : uint8_t { pcm16 = 0, pcm8 = 1, adpcm = 2, adpcm_stream = 3, noise = 4 };

// Amplitude and filter envelope states.
inline constexpr uint32_t kAttack = 0;
inline constexpr uint32_t kDecay1 = 1;
inline constexpr uint32_t kDecay2 = 2;
inline constexpr uint32_t kRelease = 3;

// Envelope levels are 10-bit attenuations (0 loudest, 0x3FF silent) kept with
// 16 fraction bits.
inline constexpr uint32_t kEnvSilent = 0x3FF0000;
inline constexpr uint32_t kEnvKeyOn = 0x2800000;  // where an attack starts

inline constexpr uint32_t kChannelCount = 64;
inline constexpr uint32_t kChannelStride = 128;  // bytes of registers per channel
inline constexpr uint32_t kSoundRamMask = 0x1FFFFF;

// What the channels of one output sample add up to: the direct outputs and
// the 16 MIXS accumulators of the effect sends.
struct VoiceSums {
  int32_t left;
  int32_t right;
  int32_t* sends;
};

struct Voice {
  // One output sample of a sounding channel added into the sums: the direct
  // outputs at 16-bit scale, the send at 20-bit scale into sends[ISEL].
  using StepFn = void (*)(Voice&, VoiceSums& sums);
  using ReadFn = void (*)(Voice&);

  SoundEngine* engine = nullptr;  // the owner (not owned)
  uint8_t* regs = nullptr;        // this channel's 128 bytes of the register image
  uint32_t index = 0;             // 0-63
  const uint8_t* ram = nullptr;   // the 2 MB sound RAM (not owned)

  // Sample and position.
  uint32_t start = 0;       // SA, byte address in sound RAM
  uint32_t position = 0;    // samples from SA
  uint32_t fraction = 0;    // 10 bits
  uint32_t pitch_step = 0;  // samples per output sample, in 1/1024
  int32_t current = 0;      // the two samples interpolated between, 16-bit scale
  int32_t next = 0;
  uint16_t loop_start = 0;  // LSA
  uint16_t loop_end = 0;    // LEA
  uint8_t loop_flag = 0;    // LP: wrapped at, or stopped at, the loop end
  SampleFormat format = SampleFormat::pcm16;

  // ADPCM decoder.
  int32_t adpcm_step = 127;
  int32_t loop_adpcm_step = 0;   // step and predictor when LSA was first reached
  int32_t loop_adpcm_value = 0;
  uint8_t loop_adpcm_saved = 0;

  uint32_t noise_state = 0;  // never reset

  // Levels (attenuation steps of about 0.376 dB; 255 and more is silent).
  uint32_t att_left = 0;
  uint32_t att_right = 0;
  uint32_t att_send = 0;
  uint32_t send_slot = 0;  // ISEL: the MIXS accumulator of the send

  // Amplitude envelope.
  uint32_t env_level = 0;
  uint32_t env_state = kAttack;
  uint32_t attack_divisor = 0;
  uint32_t decay1_rate = 0;
  uint32_t decay_level = 0;  // DL × 32, compared with the 10-bit level
  uint32_t decay2_rate = 0;
  uint32_t release_rate = 0;

  // Filter and its envelope (a 13-bit cutoff with 16 fraction bits).
  uint32_t feg_level = 0;
  uint32_t feg_state = kAttack;
  int32_t filter_y1 = 0;
  int32_t filter_y2 = 0;
  int32_t filter_error = 0;  // rounding residue carried into the next sample
  int32_t filter_q = 0;
  uint32_t feg_rates[4] = {};  // FAR, FD1R, FD2R, FRR
  bool filter_on = false;

  // LFO.
  uint32_t lfo_counter = 0;  // samples until the next phase step
  uint32_t lfo_period = 0;   // samples per phase step
  uint8_t lfo_phase = 0;
  uint8_t alfo_value = 0;    // amplitude-LFO attenuation
  uint8_t alfo_shift = 8;
  uint8_t alfo_wave = 0;     // 0 saw, 1 square, 2 triangle, 3 noise
  uint8_t plfo_wave = 0;
  int32_t pitch_factor = 1024;          // 1024: pitch unchanged
  const int32_t* plfo_table = nullptr;  // the pitch-LFO row in use (256 entries)

  uint8_t active = 0;  // sounding

  // One output sample of the sounding channel, compiled for its format, loop
  // mode, LPSLNK and whether its filter is on: the sample and everything
  // Voice::step does after it, the position stepper among them.
  StepFn stepper = nullptr;
  ReadFn reader = nullptr;  // fills current and next for the position (key on)

  // The filter's coefficients for the cutoff value they were worked out for
  // (kNoCutoff: none yet): they change only with the value and Q, and the
  // value moves at most once every few samples.
  static constexpr uint32_t kNoCutoff = ~0u;
  uint32_t coefficient_cutoff = kNoCutoff;
  int64_t coefficient_y1 = 0;     // 2^31 - A - F
  int64_t coefficient_y2 = 0;     // 2^30 - A
  int64_t coefficient_input = 0;  // F

  // The three amplitudes of the level stage, V[min(attenuation, 255 - eg) +
  // eg], for the envelope-and-LFO attenuation eg they were looked up for
  // (kNoAttenuation: none yet); eg moves far more slowly than the samples.
  static constexpr uint32_t kNoAttenuation = ~0u;
  uint32_t amplitude_eg = kNoAttenuation;
  int32_t amplitude_left = 0;
  int32_t amplitude_right = 0;
  int32_t amplitude_send = 0;

  // What the per-sample work would otherwise read from the image at every
  // sample, taken at every decode of a write that changes it (the image
  // changes only by writes the channel decodes), so that a sample touches
  // only the channel's own record and its sample data: the level bypass bit
  // (with the attenuations), FLV1-FLV4 << 16, the filter envelope's targets
  // (with the filter settings), and LPSLNK (with the stepper, as the
  // stepper's kind).
  bool bypass_levels = false;
  uint32_t feg_targets[4] = {};

  // The 16-bit register at `offset` (even, 0x00-0x7E) of this channel.
  uint32_t reg(uint32_t offset) const { return uint32_t(regs[offset]) | uint32_t(regs[offset + 1]) << 8; }

  // Returns the channel to its state before any binding: every field 0 except
  // the ADPCM step (127), the amplitude-LFO shift (8) and the pitch-LFO row of
  // depth 0 (factor 1024).
  void clear();

  // Decodes a write of `size` bytes at `offset` (0-0x7F) that the chip has
  // already stored in the image. Returns true when the write was to the key
  // register and left KYONEX set: the engine then clears KYONEX and runs the
  // key pass over all 64 channels (apply_key_bits).
  bool write_register(uint32_t offset, uint32_t size);

  // Key on (the channel must be in release) and key off (it must not be).
  void key_on();
  void key_off();

  // One output sample. An inactive channel gives 0, 0, 0 and returns false.
  // The direct outputs are at 16-bit scale, the send at 20-bit scale.
  bool step(int32_t& left, int32_t& right, int32_t& send);

  // Ends the channel where it stands: inactive, in release at the silent level,
  // position 0, LP set and KYONB cleared in the image.
  void stop();

  // The values the monitor registers show for this channel: LP/SGC/EG at
  // 0x2810 and CA at 0x2814.
  uint32_t monitor_status() const;
  uint32_t monitor_position() const;

  // Derivations from the registers (envelope.cpp, levels.cpp, filter.cpp,
  // lfo.cpp, voice.cpp).
  void choose_stepper();  // also when the filter goes on or off
  void derive_start();
  void derive_pitch();
  uint32_t key_rate(uint32_t rate) const;
  void set_envelope_rates();
  void set_attenuation();
  void set_filter();
  void set_feg_state(uint32_t state);
  void set_lfo();
  void update_lfo_outputs();

  // Whether the level bypass bit (register 0x28 bit 6) and LPSLNK (register
  // 0x14 bit 14) are set in the image.
  bool level_bypass() const { return (regs[0x28] & 0x40) != 0; }
  bool loop_link() const { return (regs[0x15] & 0x40) != 0; }
  void clear_kyonb() { regs[0x01] &= uint8_t(~0x40); }
};

// Binds the 64 channels to their engine, register slices and sound RAM and
// returns each to its state after reset: cleared, every register offset
// 0, 2, ..., 126 replayed through write_register so that every derived value
// agrees with the image, then inactive, in release at the silent level,
// position 0 and KYONB cleared.
void reset_voices(Voice* voices, SoundEngine* engine, uint8_t* registers, const uint8_t* sound_ram);

// The key pass after a write left KYONEX set on channel `written`: clears
// KYONEX in its image and, on every channel in turn, keys on a channel whose
// KYONB is set and which is in release, and keys off one whose KYONB is clear
// and which is not. Returns the number of channels keyed on.
uint32_t apply_key_bits(Voice* voices, Voice& written);

}  // namespace kavri::aica
