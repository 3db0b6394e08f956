// How guest execution reaches the machine. The machine implements this; the
// runtime and the interpreter call it through the current machine.
#pragma once

#include <cstdint>

#include "core/mem/memory.h"
#include "core/sh4/context.h"

namespace kavri::sh4 {

class Hooks {
 public:
  virtual ~Hooks() = default;
  virtual void budget_exhausted(Context& ctx, Memory& mem) = 0;
  virtual void trapa(Context& ctx, Memory& mem, uint32_t immediate) = 0;
  virtual void return_from_exception(Context& ctx, Memory& mem) = 0;
  virtual void call_untranslated(Context& ctx, Memory& mem, uint32_t target) = 0;
  virtual void continue_untranslated(Context& ctx, Memory& mem, uint32_t pc) = 0;
  virtual bool in_exception_handler() = 0;
};

}  // namespace kavri::sh4
