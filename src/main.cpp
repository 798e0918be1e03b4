// Vendrolix: one window that shows the public IPv4 address this machine is seen by.
#include "Unit3.h"

int main() {
  Application->Initialize();
  Application->CreateForm(Form3);
  Application->Run();
  return 0;
}
