// Envelope rate tables and the key-rate scaling of a channel's rates.
#include "sound/envelope.h"

namespace kavri::aica {

// With divisor 65536 the drop equals the whole level and the extra step takes it to -1, so the
// attack ends within one sample.
const uint32_t kAttackDivisors[64] = {
    0,         0,         3623066098, 3086320419, 2683761160, 2147015482, 1789185030, 1520812190,
    1341896964, 1073524125, 894608899, 760422480, 670964867,  536778447,  447320834,  384700505,
    339971699, 268405609, 223676802,  192366638,  170002235,  134219190,  111854788,  98436146,
    85017505,  67125983,  58180223,   49234462,   42525143,   34026671,   28211929,   24633626,
    21055324,  17029736,  13898724,   12109575,   10767715,   8531283,    6742142,    5847574,
    5400291,   4237361,   3566445,    3074445,    2716630,    2135192,    1732673,    1553783,
    1374899,   1106593,   927744,     838331,     748929,     614858,     525512,     449606,
    413904,    324735,    271339,     231390,     213679,     191598,     65536,      65536,
};

// The two zero entries hold the level, yet decay 1 still ends at once when decay_level is 0.
const uint32_t kDecayRates[64] = {
    0,     0,     13,     15,     17,     21,     26,     30,
    34,    43,    51,     60,     69,     86,     103,    120,
    137,   171,   206,    242,    277,    346,    411,    476,
    543,   692,   845,    951,    1087,   1383,   1654,   1926,
    2205,  2767,  3308,   3902,   4476,   5636,   6616,   7609,
    8951,  10870, 13834,  15528,  17903,  22379,  26697,  31056,
    35389, 44757, 54348,  60870,  69170,  84541,  108696, 126812,
    138340, 179029, 214330, 249466, 281804, 353894, 422706, 490885,
};

// The effective rate (0-63) of a 5-bit register rate. KRS 15 turns the
// scaling off; otherwise higher notes (OCT, then FNS bit 9) make every rate
// of the channel faster.
uint32_t Voice::key_rate(uint32_t rate) const {
  uint32_t krs = (reg(0x14) >> 10) & 0xF;
  if (krs == 15) return std::min<uint32_t>(2 * rate, 63);
  uint32_t pitch = reg(0x18);
  int32_t octave = int32_t((pitch >> 11) & 0xF);
  // OCT is a signed 4-bit number: 8 to 15 stand for -8 to -1.
  if (octave >= 8) octave -= 16;
  int32_t k = octave + int32_t(krs);
  uint32_t fns_high = (pitch >> 9) & 1;
  // A negative k counts as 0, so low notes never fall below 2 x rate. Rate 10 with KRS 3, OCT 14
  // and FNS bit 9 set gives k = 1 and 20 + 2 + 1 = 23.
  uint32_t scaled = 2 * rate + fns_high + (k > 0 ? uint32_t(2 * k) : 0);
  return std::min<uint32_t>(scaled, 63);
}

// Through key_rate the results also depend on register 0x18, so a change of OCT or FNS bit 9 can
// leave them stale until this runs again.
void Voice::set_envelope_rates() {
  uint32_t rates = reg(0x10);
  uint32_t link = reg(0x14);
  attack_divisor = kAttackDivisors[key_rate(rates & 0x1F)];
  decay1_rate = kDecayRates[key_rate((rates >> 6) & 0x1F)];
  decay2_rate = kDecayRates[key_rate((rates >> 11) & 0x1F)];
  release_rate = kDecayRates[key_rate(link & 0x1F)];
  // Becomes 0 to 992, in the whole level steps of env_level >> 16.
  decay_level = ((link >> 5) & 0x1F) * 32;
}

}  // namespace kavri::aica
