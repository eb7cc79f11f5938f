/* Tevra Launcher page: the state every part of the page shares. The sources under ui/src are
   joined into app.js in the order of ui/src/scripts.list; this one comes first. */
'use strict';

let S = null;            // the last LauncherStatus, replaced whole by each status answer
let lang = 'en';         // the page language, chosen at each redraw
let prog = null;         // the last `progress` payload
let trayLang = '';       // the language the tray labels were last sent in
let EV = null;           // the events banner file as `events_get` answered it
let NET_LAST = null;     // the last reachability report (net_status, net_rank)
let LU = null;           // the newer launcher on offer (launcher_check)
let FWD = null;          // the publisher-server probe the forwarding offer answers (relic_probe)
let FWD_LAST = null;     // the last publisher-server probe that ran (not skipped)
let FB = null;           // the feedback identity (fb_info)
const CH = { me: null }; // the player's sign-in state (c_status)
let COMP_SHUT = new Set(); // folded add-on groups
