/* Prints this host's O_NONBLOCK as its C library's <fcntl.h> defines it, for the jobs stage to
   check the build script's table against. */
#include <fcntl.h>
#include <stdio.h>

int main(void) {
  printf("%d\n", O_NONBLOCK);
  return 0;
}
