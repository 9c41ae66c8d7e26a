// XML character references in a material's name, decoded into the name's narrow (UTF-8) form.
#pragma once

#include <string>

// Replaces, in place, every well-formed reference in text: the five predefined ones (&amp; &lt;
// &gt; &quot; &apos;) and numeric ones (&#174; &#xAE;) that name a character XML allows. What
// stays as written, so nothing the file holds is lost and no row is broken:
// - anything malformed or unknown (&nbsp; &#; &#x110000; &#xD800; a lone &);
// - references to control characters (below U+0020, U+007F to U+009F) and to the line and
//   paragraph separators U+2028 and U+2029: a row is one line of plain text.
// Each reference is decoded once (&amp;lt; gives &lt;). The text never grows.
void DecodeXmlReferences(std::string& text);
