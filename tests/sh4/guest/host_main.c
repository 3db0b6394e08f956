/* Host build of a C test program: the same source run natively, as the
   reference that shows the cross compiler's output can be trusted. */
#include <stdio.h>

extern unsigned result[];
int guest_main(void);

int main(void) {
  int n = guest_main();
  fwrite(result, 1, (size_t)n, stdout);
  return 0;
}
