// tevra-headless: the launcher's back end behind a loopback HTTP bridge (see http_shell.h).
#include "shell/http/http_shell.h"

int main(int argc, char** argv) { return tevra::shell::run_headless(argc, argv); }
