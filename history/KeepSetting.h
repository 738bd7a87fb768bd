// Whether runs keep the originals they replace: on unless switched off by the environment
// variable GLYPHMILL_KEEP_ORIGINALS or by the configuration file.
#pragma once

#include <string>

namespace glyphmill {

// GLYPHMILL_KEEP_ORIGINALS=0 (or no, off, false) switches keeping off, 1 (yes, on, true) on; it
// wins over the file $XDG_CONFIG_HOME/glyphmill/glyphmill.conf (~/.config when unset), whose line
// "keep-originals = no" switches keeping off.
bool KeepingOriginalsEnabled();

// The configuration file that KeepingOriginalsEnabled reads.
std::string KeepSettingFile();

}  // namespace glyphmill
