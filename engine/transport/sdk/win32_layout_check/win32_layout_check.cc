// Compiled (syntax only) by clang for i686-pc-windows-msvc: the static_asserts of the public
// records then hold under the 32-bit Windows layout rules that hosts were built with, not only
// under the ones of the machine building the engine.
#include "engine/transport/sdk/sdk_interface.h"
