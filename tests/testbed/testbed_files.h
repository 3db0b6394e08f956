// Shared by the test title's tests: the catalogue file, subprocess runs and
// file reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testbed {

struct Record {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string name;
  std::string role;
  std::vector<std::string> forms;
  int line = 0;
};

std::string source_dir();
std::string binary_dir();
std::string read_file(const std::string& path);

// Parses the catalogue text; a malformed line is reported in `error`.
bool parse_catalogue(const std::string& text, std::vector<Record>& records, std::string& error);

// Runs a shell command line, returning its exit status; standard output goes
// to `out` (standard error as the command line redirects it).
int run(const std::string& command, std::string& out);

// Single-quoted for the shell.
std::string quote(const std::string& s);

}  // namespace testbed
