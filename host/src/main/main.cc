// Lorvex: a Markdown viewer and editor. The program entry: builds the shell and the application and runs the
// event loop until the last main window is gone.
#include <cstdio>

#include "main/startup.h"

int main(int argc, char** argv) {
  std::unique_ptr<lorvex::shell::Shell> shell = lorvex::shell::make_gtk_shell(argc, argv);
  if (!shell) {
    std::fprintf(stderr, "failed to run app: the desktop shell could not start\n");
    return 101;
  }
  lorvex::App app(*shell);
  lorvex::Host host(app);
  return shell->run(host);
}
