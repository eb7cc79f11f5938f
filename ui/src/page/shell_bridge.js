/* The page's first script. The desktop program puts its bridge into the page before any script
   runs, so this file does nothing there; the headless program answers "bridge.js" with the bridge
   over its own HTTP interface, so a plain browser that opened it gets a working page. */
