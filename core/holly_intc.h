// The system ASIC's interrupt controller: the devices' interrupts as status
// bits, three level-mask sets, and the three IRL lines they drive.
#pragma once

#include <cstdint>

#include "core/mem/mmio.h"
#include "core/sh4/intc.h"

namespace kavri::holly {

// Interrupt numbers: 0-31 normal (ISTNRM), 32-63 external (ISTEXT), 64 and up
// error (ISTERR bit n mod 32).
class Intc : public mem::MmioHandler {
 public:
  explicit Intc(sh4::Intc& cpu_intc) : cpu_(cpu_intc) {}

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  void raise(uint32_t n);
  void clear(uint32_t n);
  bool pending(uint32_t n) const;
  void reset();
  // Drives SH-4 sources 0-2 from the status and the level-6, -4 and -2 masks.
  void update_lines();

  uint32_t istnrm = 0;
  uint32_t istext = 0;
  uint32_t isterr = 0;
  uint32_t iml2nrm = 0, iml2ext = 0, iml2err = 0;
  uint32_t iml4nrm = 0, iml4ext = 0, iml4err = 0;
  uint32_t iml6nrm = 0, iml6ext = 0, iml6err = 0;

 private:
  uint32_t* status_word(uint32_t n);
  sh4::Intc& cpu_;
};

}  // namespace kavri::holly
