// The root helper's own temp-folder check: it makes "/.talvane_tmp" itself
// (sticky and writable by everyone, 01777), with no fallback through a
// privileged tool. Something that is not a folder at the path (a file, a
// link) is removed once and the folder made again.
#pragma once

// True when the temp folder exists as a folder (made now or found). A
// folder with other permission bits is logged and still used.
bool CreateTempFolderRH();
