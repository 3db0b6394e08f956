/*
 * Folds the devices' interrupts into three CPU lines. raise() and clear() change one bit of a
 * status word, guest register writes acknowledge bits or set masks, and these paths end in
 * update_lines(), which recomputes all three lines from the whole state. The fields are public, so
 * code that changes one directly must call update_lines() afterwards, or the CPU keeps the old
 * line levels.
 */
#include "core/holly_intc.h"

namespace kavri::holly {

// n = 37 gives istext, where raise() and clear() then use bit 37 % 32 = 5.
uint32_t* Intc::status_word(uint32_t n) {
  if (n < 32) return &istnrm;
  if (n < 64) return &istext;
  return &isterr;
}

void Intc::raise(uint32_t n) {
  *status_word(n) |= 1u << (n % 32);
  update_lines();
}

void Intc::clear(uint32_t n) {
  *status_word(n) &= ~(1u << (n % 32));
  update_lines();
}

bool Intc::pending(uint32_t n) const {
  const uint32_t word = n < 32 ? istnrm : n < 64 ? istext : isterr;
  return (word >> (n % 32)) & 1u;
}

void Intc::reset() {
  istnrm = istext = isterr = 0;
  iml2nrm = iml2ext = iml2err = 0;
  iml4nrm = iml4ext = iml4err = 0;
  iml6nrm = iml6ext = iml6err = 0;
  update_lines();
}

// A line stays set while any status bit enabled in its masks is pending, so clearing one interrupt
// does not drop a line that another still holds.
void Intc::update_lines() {
  cpu_.set_line(sh4::kIrqIrl6, ((istnrm & iml6nrm) | (istext & iml6ext) | (isterr & iml6err)) != 0);
  cpu_.set_line(sh4::kIrqIrl4, ((istnrm & iml4nrm) | (istext & iml4ext) | (isterr & iml4err)) != 0);
  cpu_.set_line(sh4::kIrqIrl2, ((istnrm & iml2nrm) | (istext & iml2ext) | (isterr & iml2err)) != 0);
}

uint32_t Intc::read(uint32_t address, uint32_t) {
  switch (address) {
    // With istnrm 0x8, istext nonzero and isterr 0 this returns 0x40000008.
    case 0x005F6900u: return (istnrm & 0x3FFFFFFFu) | (istext ? 1u << 30 : 0u) | (isterr ? 1u << 31 : 0u);
    case 0x005F6904u: return istext;
    case 0x005F6908u: return isterr;
    case 0x005F6910u: return iml2nrm;
    case 0x005F6914u: return iml2ext;
    case 0x005F6918u: return iml2err;
    case 0x005F6920u: return iml4nrm;
    case 0x005F6924u: return iml4ext;
    case 0x005F6928u: return iml4err;
    case 0x005F6930u: return iml6nrm;
    case 0x005F6934u: return iml6ext;
    case 0x005F6938u: return iml6err;
    default: return 0;
  }
}

void Intc::write(uint32_t address, uint32_t value, uint32_t) {
  switch (address) {
    // Bits 30 and 31 of ISTNRM are a summary of the other two words; writing
    // them clears nothing there.
    case 0x005F6900u: istnrm &= ~value; break;
    // The guest cannot acknowledge external interrupts here; their bits fall through clear() or
    // reset().
    case 0x005F6904u: break;  // read only
    case 0x005F6908u: isterr &= ~value; break;
    case 0x005F6910u: iml2nrm = value; break;
    case 0x005F6914u: iml2ext = value; break;
    case 0x005F6918u: iml2err = value; break;
    case 0x005F6920u: iml4nrm = value; break;
    case 0x005F6924u: iml4ext = value; break;
    case 0x005F6928u: iml4err = value; break;
    case 0x005F6930u: iml6nrm = value; break;
    case 0x005F6934u: iml6ext = value; break;
    case 0x005F6938u: iml6err = value; break;
    default: return;
  }
  update_lines();
}

}  // namespace kavri::holly
