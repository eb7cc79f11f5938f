// The desktop program's shell: one GTK window "main" holding a WebKitGTK view of the embedded
// pages (served on the custom scheme tevra-ui:// with the pages' security policy), the page's
// bridge, the tray icon (AppIndicator), message boxes for the page's alert and confirm, the folder
// chooser, the single-instance listener and the URL-scheme registration. The GTK main loop runs on
// the main thread; everything reaching it from other threads goes through g_main_context_invoke.
#pragma once

namespace tevra::shell {

// The program `tevra-launcher`: never returns normally.
int run_desktop(int argc, char** argv);

}  // namespace tevra::shell
