// The chip's entry point: start-up, then the main loop forever. Nothing is ever shut down.
#include "main.h"

int main(void) {
  systemStartup();
  for (;;) {
    mainLoopPass();
  }
}
