/* The view registry: every view of the page registers itself here once, and the frame reaches
   the views only through it. A view is an object with any of these members:

     bind()               once, when the page starts (or at once when it registers later):
                          attach the handlers of its own elements
     start()              once, after the frame's start-up loads are asked for (or at once when
                          it registers later): the view's own start-up work (its first loads,
                          its timers). It may answer a promise: the community's events wait
                          until every such promise has settled
     render()             at every redraw, after the texts and the header, in registration order
     fit()                after every redraw, after the player switched the main view, after the
                          window's size changed and once the page's fonts are in: fit to their
                          boxes what the view measures (a label that gives way to its icon, the
                          folds of cut texts). Measuring needs a drawn box, so a part hidden at a
                          redraw (Home while the language changes in Settings) is fitted when it
                          shows again
     viewShown(name)      after the player switched the main view (home, addons, rooms, settings)
     paneShown(id)        after the player switched the settings pane (setMain, setNet, hotkeys)
     holdsStatus()        answers true while the view owns the footer's status line
     gameClosed()         after the game closed (the status is redrawn already)
     nodeNotUsed(node)    answers true when a relay node is marked as not used for this player
     roomLink(link)       a room link the launcher was started with, or was handed later
     events: { name(payload) }   bridge events the frame listens for and hands on

   The frame listens for each bridge event once at start-up (in a fixed order; the community's
   once the views' start-up answered) and hands the payload to every view that has a handler for
   it. Views never listen themselves. */

const VIEWS = [];
let viewsBound = false;   // start-up has bound the views registered so far
let viewsStarted = false; // start-up has started them

// Calls a view's member when it has one; answers its answer, else undefined.
function callMember(view, member, ...args) {
  const fn = view ? view[member] : undefined;
  return typeof fn === 'function' ? fn.apply(view, args) : undefined;
}

function registerView(name, view) {
  if (VIEWS.some((v) => v.name === name)) throw new Error('view registered twice: ' + name);
  const entry = Object.assign({ name }, view);
  VIEWS.push(entry);
  // A script joined after start-up (a separately served one) is bound, started and drawn at once.
  if (viewsBound) {
    callMember(entry, 'bind');
    if (viewsStarted) callMember(entry, 'start');
    if (S) render();
  }
  return entry;
}

// Calls one member of every view that has it; answers true when any of them answered true.
function viewsCall(member, ...args) {
  let any = false;
  for (const v of VIEWS) if (callMember(v, member, ...args)) any = true;
  return any;
}

// Hands a bridge event's payload to every view that handles that event.
function viewsEvent(name, ev) {
  const payload = ev ? ev.payload : null;
  for (const v of VIEWS) callMember(v.events, name, payload);
}

// A question to a view of a script of its own (lroom.js, nettest.js and nodeq.js run after app.js,
// the last two once the page is parsed, so they may not have run yet): calls that view's member
// and answers its answer, or undefined while the view is not registered. Every script calls the
// functions of app.js directly: it has run before any of them.
function ask(name, member, ...args) {
  return callMember(VIEWS.find((v) => v.name === name), member, ...args);
}

function bindViews() {
  viewsBound = true;
  viewsCall('bind');
}

// Starts every view registered so far, in registration order; answers a promise that settles
// once every start-up that answered one has settled.
function startViews() {
  viewsStarted = true;
  return Promise.allSettled(VIEWS.map((v) => callMember(v, 'start')));
}
