// Keeping the File Manager's folder descriptors open across calls.
//
// Every change the layer makes goes through a descriptor of the folder that
// holds the entry (see FolderFds.h). While at least one FSKeepFolderDescriptors
// scope is alive in the process, on any thread, those descriptors are kept in
// a bounded cache, so a copy that works in the same folders again and again
// opens each once. When the last scope ends they are all closed: a program
// between runs holds no folder of any volume open, and a volume can be
// unmounted by others. Outside every scope each call opens the folders it
// needs and closes them when it is done.
#pragma once

class FSKeepFolderDescriptors {
 public:
  FSKeepFolderDescriptors();
  ~FSKeepFolderDescriptors();
  FSKeepFolderDescriptors(const FSKeepFolderDescriptors&) = delete;
  FSKeepFolderDescriptors& operator=(const FSKeepFolderDescriptors&) = delete;
};
