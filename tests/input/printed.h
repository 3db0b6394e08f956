// What a piece of code prints on a FILE*, collected in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kavri::frontend::test {

struct Printed {
  char* text = nullptr;
  size_t size = 0;
  size_t taken = 0;
  std::FILE* file = open_memstream(&text, &size);
  Printed() = default;
  Printed(const Printed&) = delete;
  Printed& operator=(const Printed&) = delete;
  ~Printed() {
    std::fclose(file);
    std::free(text);
  }
  // What was printed since the last call.
  std::string take() {
    std::fflush(file);
    std::string s(text + taken, size - taken);
    taken = size;
    return s;
  }
};

}  // namespace kavri::frontend::test
