// Windows only: the VST3 module hooks, called after LoadLibrary and before FreeLibrary, perhaps
// more than once; as with ModuleEntry elsewhere, the log is set up on the first call.

#include "host/log.h"

extern "C" bool InitDll() {
    veltrane::log::setup_from_environment();
    return true;
}

extern "C" bool ExitDll() { return true; }
