/*
 * Support code for the tests: it locates the source and build folders, loads files, parses the
 * catalogue and runs shell commands. Callers wrap each path in quote before joining it into the
 * command line for run, because popen hands that line to a shell. Failures come back as return
 * values, not exceptions thrown here.
 */
#include "testbed_files.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testbed {

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string source_dir() { return env_or("KAVRI_SOURCE_DIR", TESTBED_SOURCE_DIR); }
std::string binary_dir() { return env_or("KAVRI_BINARY_DIR", TESTBED_BINARY_DIR); }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool parse_catalogue(const std::string& text, std::vector<Record>& records, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const size_t bar1 = line.find(" | ");
    // A missing first bar carries npos into bar2, so one test below covers both.
    const size_t bar2 = bar1 == std::string::npos ? bar1 : line.find(" | ", bar1 + 3);
    if (bar2 == std::string::npos) {
      error = "line " + std::to_string(number) + ": expected START END NAME | ROLE | FORMS";
      return false;
    }
    Record r;
    r.line = number;
    std::istringstream head(line.substr(0, bar1));
    std::string start, end;
    head >> start >> end >> r.name;
    char* stop = nullptr;
    r.start = uint32_t(std::strtoul(start.c_str(), &stop, 16));
    // Taken before the next strtoul reuses stop; an empty field also leaves *stop at 0, hence the
    // separate empty checks.
    const bool start_ok = !start.empty() && *stop == 0;
    r.end = uint32_t(std::strtoul(end.c_str(), &stop, 16));
    if (!start_ok || end.empty() || *stop != 0 || r.name.empty() || r.end <= r.start) {
      error = "line " + std::to_string(number) + ": bad START, END or NAME";
      return false;
    }
    // For "10 20 f | x | a b", bar1 is 7 and bar2 is 11, so the role is the one character at 10.
    r.role = trim(line.substr(bar1 + 3, bar2 - bar1 - 3));
    std::istringstream forms(line.substr(bar2 + 3));
    for (std::string f; forms >> f;) r.forms.push_back(f);
    // Records from earlier lines stay in the vector when a later line fails.
    records.push_back(r);
  }
  return true;
}

int run(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = pclose(p);
  // A command ended by a signal gives -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace testbed
