// The library's entry: all start-up work is done by static initialisation, which the runtime
// performs when the library is attached, before this function runs.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
