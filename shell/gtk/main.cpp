// tevra-launcher: the desktop program.
#include "shell/gtk/desktop_shell.h"

int main(int argc, char** argv) { return tevra::shell::run_desktop(argc, argv); }
