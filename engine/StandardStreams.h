// The three standard descriptors made safe to write before anything else is opened: a program
// started with one of them closed would give that number to the next file it opens (a scratch
// file, the journal), and its messages would be written into that file.
#pragma once

namespace glyphmill {

// Opens /dev/null on each of standard input, output and error that is closed. Returns false when
// one stays closed (no /dev/null to open): the program must then end before it opens any file.
bool OpenClosedStandardStreams();

}  // namespace glyphmill
