// kavri-recomp: runs the translated title.
#include "driver/run.h"

#ifdef KAVRI_HAVE_TITLE
#include "title/title.h"
#endif

int main(int argc, char** argv) {
#ifdef KAVRI_HAVE_TITLE
  kavri::title::register_functions();
#endif
  return kavri::run_program(argc, argv);
}
