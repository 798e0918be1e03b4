// Shows the application's error box for an exception, as the loop does for one that
// escapes a handler, and exits when it is dismissed. The end-to-end tests look at it.
#include <stdexcept>

#include "forms.h"

int main() {
  Application->Initialize();
  Application->ErrorBoxButton = "OK";
  Application->ShowException(std::runtime_error("Não foi possível criar o cliente HTTP"));
  return 0;
}
