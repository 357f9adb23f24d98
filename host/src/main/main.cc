// Lorvex: a Markdown viewer and editor. The program entry: builds the shell and the application and runs the
// event loop until the last main window is gone.
#include <cstdio>

#include "main/lifecycle.h"
#include "main/shell_setup.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  // Before the shell initialises: a second start hands its files to the running instance and ends here.
  lorvex::ProcessStart start = lorvex::start_process(argc, argv);
  if (start.handed_over) return 0;
  std::unique_ptr<lorvex::shell::Shell> shell = lorvex::shell::make_gtk_shell(argc, argv, lorvex::page_source());
  if (!shell) {
    std::fprintf(stderr, "failed to run app: the desktop shell could not start\n");
    return 101;
  }
  lorvex::App app(*shell);
  lorvex::attach_process(app, start);
  lorvex::Host host(app);
  const int code = shell->run(host);
  start.server.reset();  // its hand-over posts to the App: stop it first
  return code;
}
