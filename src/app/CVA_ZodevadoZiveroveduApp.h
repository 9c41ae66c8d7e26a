// Application start-up: prepares Qt, shows the main dialog modally, and ends when it closes.
#pragma once

class CVA_ZodevadoZiveroveduApp {
 public:
  // The start-up operation. Creates the application object from argc/argv (which must stay valid
  // for the call), shows the main dialog and returns when it closes. Returns false: there is no
  // message loop of its own to enter afterwards, so the program ends.
  bool InitInstance(int& argc, char** argv);
};

// The one application object.
extern CVA_ZodevadoZiveroveduApp theApp;
