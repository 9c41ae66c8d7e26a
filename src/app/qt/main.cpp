// Entry point of the window program.
#include "app/CVA_ZodevadoZiveroveduApp.h"

int main(int argc, char** argv) {
  theApp.InitInstance(argc, argv);
  return theApp.ExitStatus();
}
