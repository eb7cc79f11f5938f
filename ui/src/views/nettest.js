/* Connection test window: measures the way to the mod's relays and the publisher's servers.
   Runs once the document has been read, after app.js. */
'use strict';
