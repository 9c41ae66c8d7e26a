// Entry point of the window program.
#include "app/qt/CVA_ZodevadoZiveroveduApp.h"

int main(int argc, char** argv) {
  theApp.InitInstance(argc, argv);
  return theApp.ExitStatus();
}
