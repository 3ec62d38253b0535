// What the control's type library QuilletLib 1.0 says, compiled in: the event dispinterface
// DZazoDodazevaEvents, the dual interface IZazoDodazeva and the coclass ZazoDodazeva, with
// every function's DISPID, parameter names and kinds. The registration writes the library from
// it, and the control's IDispatch, type information and class information are read from it.
#ifndef PLUGINS_ACTIVEX_TYPE_LIBRARY_DATA_H_
#define PLUGINS_ACTIVEX_TYPE_LIBRARY_DATA_H_

#include "platform/com/type_description.h"

namespace activex {

const com::TypeLibraryDescription& QuilletTypeLibrary();

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_TYPE_LIBRARY_DATA_H_
