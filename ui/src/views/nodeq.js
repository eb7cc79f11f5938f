/* Node-quality marks beside the relay servers of the network pane. Runs once the document has
   been read, after app.js. */
'use strict';
