// Pieces of the generator shared between its files: the body of one
// generated function as a list of nodes, and the forms of the instructions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/translate/program.h"

namespace kavri::translate {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The guest state that generated functions keep in host locals between
// calls: R0-R15 (bit n), T and the cycle counter.
using Regs = uint32_t;
inline constexpr Regs kRegT = 1u << 16;
inline constexpr Regs kRegCycles = 1u << 17;
constexpr Regs reg_bit(unsigned n) { return 1u << n; }

// The local that holds general register n ("R5").
std::string reg_name(unsigned n);

// One node of a generated body. Code runs on; a call is a place where the
// context must be complete (every local changed since the last call is
// written back first, and the locals still needed are read again after);
// an exit leaves the function (written back first). if/else/end-if, labels
// and gotos give the flow. `reads` and `writes` name the locals the node's
// own text uses.
struct Node {
  enum Kind : uint8_t { kCode, kCall, kExit, kIf, kElse, kEndIf, kLabel, kGoto };
  Kind kind = kCode;
  std::string text;  // statements, a call, an exit, or the condition of an if
  Regs reads = 0;
  Regs writes = 0;        // a call's own result (stored after the call returns)
  uint32_t label = 0;     // kLabel, kGoto: the 29-bit address
  bool one_line = false;  // kIf: the whole if, its else and its syncs on one line
  bool likely = false;    // kIf: the then branch is the one expected (laid out in line)
  // Filled in by the analysis.
  Regs write_back = 0;  // kCall, kExit: written to the context before
  Regs read_again = 0;  // kCall: read from the context after
};

// Builds a body in order.
class Body {
 public:
  std::vector<Node> nodes;
  // Memory accesses use the window (wlo_, wb_): the memory's window, taken
  // up at the head and again after every call.
  bool windows = false;

  void code(std::string text, Regs reads = 0, Regs writes = 0) { add(Node::kCode, std::move(text), reads, writes); }
  void call(std::string text, Regs reads = 0, Regs writes = 0) { add(Node::kCall, std::move(text), reads, writes); }
  void exit(std::string text, Regs reads = 0) { add(Node::kExit, std::move(text), reads, 0); }
  void if_(std::string condition, Regs reads = 0, bool one_line = false, bool likely = false) {
    add(Node::kIf, std::move(condition), reads, 0);
    nodes.back().one_line = one_line;
    nodes.back().likely = likely;
  }
  void else_() { add(Node::kElse, "", 0, 0); }
  void end_if() { add(Node::kEndIf, "", 0, 0); }
  void label(uint32_t address29) {
    add(Node::kLabel, "", 0, 0);
    nodes.back().label = address29;
  }
  void go_to(uint32_t address29) {
    add(Node::kGoto, "", 0, 0);
    nodes.back().label = address29;
  }

 private:
  void add(Node::Kind kind, std::string text, Regs reads, Regs writes) {
    Node n;
    n.kind = kind;
    n.text = std::move(text);
    n.reads = reads;
    n.writes = writes;
    nodes.push_back(std::move(n));
  }
};

// Appends the nodes of one non-transfer instruction; false when it has none.
bool emit_operation(const Image& image, const Insn& ins, Body& out, FormsReport& report);

// Works out what each call and exit writes back and reads again: forward, the
// locals that may have changed since the last call; backward, the locals whose
// values are still needed. Returns the locals the body uses.
Regs analyse(Body& body);

// The body's text; `indent` spaces in front of every line.
std::string print(const Body& body, unsigned indent);

}  // namespace kavri::translate
