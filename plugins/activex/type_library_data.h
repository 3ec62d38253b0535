// What the control's type library QuilletLib 1.0 says, compiled in: the methods of
// IZazoDodazeva with their DISPIDs and parameter kinds (what IDispatch works from) and the
// library's description for its registration.
#ifndef PLUGINS_ACTIVEX_TYPE_LIBRARY_DATA_H_
#define PLUGINS_ACTIVEX_TYPE_LIBRARY_DATA_H_

#include "platform/com/control/dispatch_table.h"
#include "platform/com/type_library.h"

namespace activex {

com::DispatchTable ZazoDodazevaMethods();
const com::TypeLibraryDescription& QuilletTypeLibrary();

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_TYPE_LIBRARY_DATA_H_
