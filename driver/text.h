// printf-style formatting into a std::string, with no fixed-size buffer.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kavri {

inline std::string vstrprintf(const char* format, va_list args) {
  // Measuring the text uses up a va_list, so the first pass runs on a copy and `args` stays fresh
  // for the second. The extra byte holds vsnprintf's terminator and resize drops it again.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(n));
  return out;
}

__attribute__((format(printf, 1, 2))) inline std::string strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vstrprintf(format, args);
  va_end(args);
  return out;
}

}  // namespace kavri
