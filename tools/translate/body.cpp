// The analysis of a generated body and its printing. A generated function
// keeps R0-R15, T and the cycle counter in host locals between calls; the
// context stays the only record that other code sees, so at every call and
// exit it must hold every value. Forward, the locals that may differ from the
// context (written since the last call, on any path); those are written back
// at each call and exit. Backward, the locals whose values are still needed
// (read before they are written again, or written back at a later call);
// those are read again after each call.
#include <map>
#include <stdexcept>

#include "tools/translate/emit.h"

namespace kavri::translate {

std::string reg_name(unsigned n) { return "R" + std::to_string(n); }

namespace {

// The flow between nodes: each node's successors.
std::vector<std::vector<size_t>> successors(const Body& body) {
  const std::vector<Node>& nodes = body.nodes;
  std::map<uint32_t, size_t> labels;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].kind == Node::kLabel && !labels.emplace(nodes[i].label, i).second)
      throw std::logic_error("two labels for one address");
  // The else (if any) and the end-if of every if; the end-if of every else.
  constexpr size_t kNone = ~size_t(0);
  std::vector<size_t> else_of(nodes.size(), kNone), end_of(nodes.size(), kNone), stack;
  for (size_t i = 0; i < nodes.size(); ++i) {
    switch (nodes[i].kind) {
      case Node::kIf: stack.push_back(i); break;
      case Node::kElse:
        if (stack.empty() || else_of[stack.back()] != kNone) throw std::logic_error("else without if");
        else_of[stack.back()] = i;
        break;
      case Node::kEndIf:
        if (stack.empty()) throw std::logic_error("end-if without if");
        end_of[stack.back()] = i;
        if (else_of[stack.back()] != kNone) end_of[else_of[stack.back()]] = i;
        stack.pop_back();
        break;
      default: break;
    }
  }
  if (!stack.empty()) throw std::logic_error("if without end-if");
  std::vector<std::vector<size_t>> next(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const size_t after = i + 1;
    switch (nodes[i].kind) {
      case Node::kExit: break;
      case Node::kGoto: {
        auto it = labels.find(nodes[i].label);
        if (it == labels.end()) throw std::logic_error("goto without its label");
        next[i].push_back(it->second);
        break;
      }
      case Node::kIf:
        next[i].push_back(after);
        // Not taken: the else branch, or the end-if.
        next[i].push_back(else_of[i] != kNone ? else_of[i] + 1 : end_of[i]);
        break;
      case Node::kElse: next[i].push_back(end_of[i]); break;  // where the then branch ends
      default:
        if (after < nodes.size()) next[i].push_back(after);
    }
  }
  return next;
}

}  // namespace

Regs analyse(Body& body) {
  std::vector<Node>& nodes = body.nodes;
  const size_t count = nodes.size();
  Regs locals = 0;
  for (const Node& n : nodes) locals |= n.reads | n.writes;
  if (count == 0) return locals;
  const std::vector<std::vector<size_t>> next = successors(body);
  std::vector<std::vector<size_t>> previous(count);
  for (size_t i = 0; i < count; ++i)
    for (size_t s : next[i]) previous[s].push_back(i);

  // Forward: what may differ from the context when each node begins.
  std::vector<Regs> changed_in(count, 0);
  auto changed_out = [&](size_t i) -> Regs {
    const Node& n = nodes[i];
    if (n.kind == Node::kCall) return n.writes;
    return changed_in[i] | n.writes;
  };
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 1; i < count; ++i) {
      Regs in = 0;
      for (size_t p : previous[i]) in |= changed_out(p);
      if (in != changed_in[i]) {
        changed_in[i] = in;
        moved = true;
      }
    }
  }

  // Backward: what is still needed after each node.
  std::vector<Regs> live_in(count, 0), live_out(count, 0);
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t k = count; k-- > 0;) {
      const Node& n = nodes[k];
      Regs out = 0;
      for (size_t s : next[k]) out |= live_in[s];
      Regs in;
      if (n.kind == Node::kCall || n.kind == Node::kExit) {
        in = changed_in[k] | n.reads;
      } else {
        in = n.reads | (out & ~n.writes);
      }
      if (in != live_in[k] || out != live_out[k]) {
        live_in[k] = in;
        live_out[k] = out;
        moved = true;
      }
    }
  }

  for (size_t i = 0; i < count; ++i) {
    Node& n = nodes[i];
    if (n.kind == Node::kCall || n.kind == Node::kExit) n.write_back = changed_in[i] & locals;
    if (n.kind == Node::kCall) n.read_again = live_out[i] & ~n.writes & locals;
  }
  return locals;
}

namespace {

std::string stores(Regs r) {
  std::string s;
  for (unsigned n = 0; n < 16; ++n)
    if (r & reg_bit(n)) s += format("c.r[%u] = R%u; ", n, n);
  if (r & kRegT) s += "c.t = T; ";
  if (r & kRegCycles) s += "c.cycles = CY; ";
  return s;
}

std::string loads(Regs r) {
  std::string s;
  for (unsigned n = 0; n < 16; ++n)
    if (r & reg_bit(n)) s += format("R%u = c.r[%u]; ", n, n);
  if (r & kRegT) s += "T = c.t; ";
  if (r & kRegCycles) s += "CY = c.cycles; ";
  return s;
}

void trim(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

std::string print(const Body& body, unsigned indent) {
  std::string out;
  unsigned depth = 0;  // blocks open on their own lines
  int one_line = -1;   // depth of the if printed on one line, or -1
  unsigned inline_depth = 0;
  std::string pending;  // the one-line if being built
  auto emit = [&](const std::string& text) {
    if (text.empty()) return;
    if (one_line >= 0) {
      for (char ch : text) pending += ch == '\n' ? ' ' : ch;
      pending += ' ';
      return;
    }
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) {
        out.append(indent + 2 * depth, ' ');
        out.append(text, start, end - start);
        out += '\n';
      }
      start = end + 1;
    }
  };
  for (size_t i = 0; i < body.nodes.size(); ++i) {
    const Node& n = body.nodes[i];
    switch (n.kind) {
      case Node::kCode: emit(n.text); break;
      case Node::kCall: {
        std::string before = stores(n.write_back), after = loads(n.read_again);
        trim(before);
        trim(after);
        emit(before);
        emit(n.text);
        emit(after);
        // Whatever the call did may have changed the fast tables, and with
        // them the memory's window, or opened it elsewhere: take it up again
        // (unless the function leaves right after the call).
        const bool exit_next = i + 1 < body.nodes.size() && body.nodes[i + 1].kind == Node::kExit;
        if (body.windows && !exit_next) emit("wlo_ = m.window_lo; wb_ = m.window_base;");
        break;
      }
      case Node::kExit: {
        std::string before = stores(n.write_back);
        trim(before);
        emit(before);
        emit(n.text);
        break;
      }
      case Node::kIf: {
        const std::string head = "if (" + n.text + (n.likely ? ") [[likely]] {" : ") {");
        if (one_line >= 0) {
          ++inline_depth;
          emit(head);
        } else if (n.one_line) {
          one_line = 0;
          inline_depth = 0;
          pending = head + " ";
        } else {
          emit(head);
          ++depth;
        }
        break;
      }
      case Node::kElse:
        if (one_line >= 0) {
          pending += "} else { ";
        } else {
          --depth;
          emit("} else {");
          ++depth;
        }
        break;
      case Node::kEndIf:
        if (one_line >= 0) {
          pending += "}";
          if (inline_depth == 0) {
            one_line = -1;
            emit(pending);
            pending.clear();
          } else {
            pending += ' ';
            --inline_depth;
          }
        } else {
          --depth;
          emit("}");
        }
        break;
      case Node::kLabel: out += format("%*s L_%08x:;\n", int(indent + 2 * depth) - 2, "", n.label); break;
      case Node::kGoto: emit(format("goto L_%08x;", n.label)); break;
    }
  }
  return out;
}

}  // namespace kavri::translate
