// tovra2-spinning: the program with its waits spinning instead of blocking, as a literal
// reading of the algorithm has them. The benchmark's baseline for processor time; not installed.
#include "system/clock.h"
#include "window/program.h"

int main(int argc, char* argv[]) {
  platform::SetSpinningWaits(true);
  return RunProgram(argc, argv);
}
