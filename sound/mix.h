// The master mix: what turns the channels' summed direct outputs and their
// sends into one signed 16-bit stereo sample. Per sample, after the channels
// have run: the effects processor runs on the sends, its 16 outputs (EFREG)
// join the sums with their own levels and pans (EFSDL, EFPAN), then the
// chip's mono switch, master volume (MVOL) and 18-bit DAC shift, the
// statistics of the report, and finally the host-side output gain (from
// --volume) or, when asked for, a look-ahead limiter, and the clamp to 16
// bits.
//
// Like the effects processor, the mix is a base of the sound engine, which
// calls begin_sample before its channels and finish_sample after them.
//
// KAVRI_AUDIO_SPLIT, read at the first mixed sample: "dsp" keeps only the
// effects path, "direct" only the channels' direct outputs; any other value,
// or none, keeps both.
#pragma once

#include <cstdint>

#include "sound/dsp.h"

namespace kavri::aica {

// The chip's level table, 3 dB a step: G[0] = 0 and
// G[n] = floor(32768 * 2^(-(15 - n) / 2)); indexed by EFSDL, MVOL and
// 15 - pan amount.
inline constexpr int32_t kMixLevels[16] = {0,    256,  362,  512,   724,   1024,  1448,  2048,
                                           2896, 4096, 5792, 8192, 11585, 16384, 23170, 32768};

class MasterMix {
 public:
  static constexpr uint32_t kEffectLevelBase = 0x2000;  // EFSDL, EFPAN of EFREG[n] at + 4n
  static constexpr uint32_t kMasterRegister = 0x2800;   // MONO bit 15, DAC18B bit 8, MVOL bits 3-0
  static constexpr float kLimiterCeiling = 30000.0f;

  // The chip's register image, not owned.
  void attach_mix(uint8_t* registers);

  // Before the channels: one more sample mixed, and the sends start from 0.
  void begin_sample(EffectsDsp& dsp);

  // After the channels, with their summed direct outputs: everything from the
  // effects processor on, in the order given above. The processor works on
  // the same register image; its external inputs (EXTS) are cleared there
  // before it runs, so they always read 0.
  void finish_sample(EffectsDsp& dsp, int32_t left, int32_t right, int16_t& out_left,
                     int16_t& out_right);

  float gain = 1.0f;     // --volume / 100
  bool limiter = false;  // --audio-limiter

  // The report's figures; they cover the whole run.
  uint64_t samples_mixed = 0;
  uint64_t nonzero_samples = 0;
  uint64_t samples_over = 0;  // samples whose larger side exceeded 32767 before the gain
  int32_t peak = 0;           // the largest magnitude before the gain

  // The limiter: 64 samples of delay and of instant gains, a smoothed gain
  // and its 64-sample moving average. The rings are filled with 1.0 at the
  // limiter's first use.
  float delay_left[64] = {};
  float delay_right[64] = {};
  float limit_gains[64] = {};
  float smooth_history[64] = {};
  float smooth_gain = 1.0f;
  float smooth_sum = 64.0f;
  uint32_t limiter_index = 0;
  bool limiter_ready = false;

 private:
  enum class Split : uint8_t { unread, both, dsp_only, direct_only };

  // One pair of gained values through the limiter: the pair of 63 samples
  // earlier, at the gain the window ahead of it allows.
  void limit(float left, float right, long& out_left, long& out_right);

  uint8_t* registers_ = nullptr;
  Split split_ = Split::unread;
};

}  // namespace kavri::aica
