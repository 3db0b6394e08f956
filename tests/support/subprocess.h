// Running programs from tests through the shell: their status and what they
// wrote on their standard output and error, and the lines of that output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavri::test {

// A program that has finished: its exit status (-1 when it did not exit, as
// when a signal ended it) and its two streams.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// The whole file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of `text` (a program's output, say) that start with `head`.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& head) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(head, 0) == 0) out.push_back(l);
  return out;
}

// `text` as one shell word.
inline std::string quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The exit status std::system or pclose reported, or -1.
inline int exit_status(int raw) { return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

enum class Shell {
  kSh,    // std::system's shell
  kBash,  // bash -c, whose own messages (a killed child, say) are dropped
};

// Runs the shell command line `command` in `dir`; its streams go to
// dir/stdout.txt and dir/stderr.txt, which stay there after it.
inline Result run_in(const std::filesystem::path& dir, const std::string& command, Shell shell = Shell::kSh) {
  std::string line = "cd " + quote(dir.string()) + " && " + command + " > stdout.txt 2> stderr.txt";
  if (shell == Shell::kBash) line = "bash -c " + quote(line) + " 2>/dev/null";
  Result r;
  r.status = exit_status(std::system(line.c_str()));
  r.out = slurp(dir / "stdout.txt");
  r.err = slurp(dir / "stderr.txt");
  return r;
}

// Runs the shell command line `command` and returns its standard output
// (its standard error is left to the test's own); `status` is its exit status.
struct Output {
  int status = -1;
  std::string out;
};
inline Output capture(const std::string& command) {
  Output o;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
  o.status = exit_status(pclose(pipe));
  return o;
}

}  // namespace kavri::test
