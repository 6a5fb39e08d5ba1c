// The library's entry. All start-up work is done by static initialisation (plugin_load.cpp),
// which the runtime performs when the library is attached, before this function runs.
#include <windows.h>

// Success for every notification, and nothing else.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
