// kavri-avbench: times the voice mixer, the effects DSP, texture decoding and
// the renderer (bench/av/av_bench.h gives the output); scripts/bench runs it.
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "bench/av/av_bench.h"

namespace {

const char kUsage[] =
    "usage: kavri-avbench KIND [options] [DUMP...]\n"
    "  KIND is mixer, dsp, textures or render; each case is repeated from the\n"
    "  same start and prints one line a repeat.\n"
    "  --repeat N      repeats of every case (default 3)\n"
    "  --seconds S     audio per mixer or DSP repeat (default 10)\n"
    "  --min-time S    host seconds per texture repeat, at least (default 0.25)\n"
    "  --frames N      renders per render repeat (default 200)\n"
    "  --size WxH      the render target (default 640x480)\n"
    "  --only A,B      only the cases named\n"
    "  render takes display-list dumps of --dump-ta, drawn in order every frame\n"
    "  with the video memory and registers beside each (DUMP.vram, DUMP.vram.regs).\n";

// Returns 2, which keeps a bad command line apart from the 1 of a case that could not run.
int usage(const char* why) {
  if (why) std::fprintf(stderr, "kavri-avbench: %s\n\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

// The whole text must parse, so "3x" and an empty string fail, as do zero, negative values and
// NaN. out is written even when the result is false.
bool number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out > 0;
}

}  // namespace

namespace kavri::avbench {

bool Options::wanted(const std::string& name) const {
  if (only.empty()) return true;
  std::stringstream list(only);
  // Names must match whole and spaces are not trimmed: "pcm16-filtered" does not also select
  // "pcm16-filtered+dsp".
  for (std::string item; std::getline(list, item, ',');)
    if (item == name) return true;
  return false;
}

}  // namespace kavri::avbench

int main(int argc, char** argv) {
  using namespace kavri::avbench;
  if (argc < 2) return usage(nullptr);
  const std::string kind = argv[1];
  if (kind == "--help" || kind == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Null for the last argument; each option tests it before use.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    double v = 0;
    // The comparison with int(v) refuses fractions such as 2.5, which then fall through to the
    // bad-value message below.
    if (a == "--repeat" && value && number(value, v) && v == int(v)) {
      o.repeats = int(v);
    } else if (a == "--seconds" && value && number(value, v)) {
      o.seconds = v;
    } else if (a == "--min-time" && value && number(value, v)) {
      o.min_time = v;
    } else if (a == "--frames" && value && number(value, v) && v == uint32_t(v)) {
      o.frames = uint32_t(v);
    } else if (a == "--size" && value) {
      unsigned w = 0, h = 0;
      char tail = 0;
      // The tail character catches trailing text: "640x480" converts two items, "640x480p" three,
      // and only two is accepted.
      if (std::sscanf(value, "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192)
        return usage("--size takes WxH, each 1 to 8192");
      o.width = w;
      o.height = h;
    } else if (a == "--only" && value) {
      o.only = value;
    } else if (!a.empty() && a[0] == '-') {
      // Known options whose value is missing or refused also end up here, because their own branch
      // condition failed.
      return usage(("unknown option, or a bad or missing value: " + a).c_str());
    } else {
      o.dumps.push_back(a);
      // A dump is a single argument, so this skips the extra increment that steps over an option's
      // value.
      continue;
    }
    ++i;
  }
  // Checked after the loop, since dumps and options may come in any order. From here the result of
  // the chosen run becomes the exit status.
  if (kind != "render" && !o.dumps.empty()) return usage("only render takes dumps");
  if (kind == "mixer") return run_mixer(o);
  if (kind == "dsp") return run_dsp(o);
  if (kind == "textures") return run_textures(o);
  if (kind == "render") {
    if (o.dumps.empty()) return usage("render needs at least one dump");
    return run_render(o);
  }
  return usage(("unknown kind " + kind).c_str());
}
