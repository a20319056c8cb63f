// The page itself: one self-contained document (its style and script inline, no font or file
// from elsewhere: a factory's network is often closed), in the station's language. It reads
// the state from the event stream and puts every outside text in as text, never as markup.
#pragma once

const char *PageHtml();
