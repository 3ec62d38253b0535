// The C runtime libraries the plug-ins need, installed beside them in "Dravu/Sorvetil" under
// the common program-files folder.
#ifndef SERVICE_CONTENT_REGISTER_RUNTIME_LIBRARIES_H_
#define SERVICE_CONTENT_REGISTER_RUNTIME_LIBRARIES_H_

namespace content {

// Copies each library from the program's folder into the install folder, over an earlier
// copy. A library missing from the program's folder is left out: a program built without
// them brings none, and the plug-ins are installed all the same.
void CopyRuntimeLibraries();
// Removes both libraries from the install folder, moving a copy in use aside.
void RemoveRuntimeLibraries();

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_RUNTIME_LIBRARIES_H_
