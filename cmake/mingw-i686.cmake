# Cross toolchain for the Windows tier: 32-bit x86 PE images built with mingw-w64.
#
# The compiler is mingw-w64's "win32" variant: its C++ library needs no thread library beside
# Windows itself (the "posix" variant links winpthreads, which imports GetTickCount64 and so
# cannot load on Windows XP or Server 2003). That variant has no std::thread or std::mutex: the
# plug-in locks and starts threads through its platform seam, the stand-ins through sim/host/sync.h.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_STRIP i686-w64-mingw32-strip CACHE FILEPATH "strip of the mingw binutils")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Windows XP's interfaces only: the system headers then declare nothing newer, so a call of a
# later system's function does not compile.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
# Static runtime: the plug-in and the stand-ins need no runtime DLLs beside the system's. The
# images' headers ask for Windows XP (5.1) as the oldest system, for the program and its subsystem.
set(sk_xp_image_flags "-Wl,--major-os-version,5 -Wl,--minor-os-version,1 -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${sk_xp_image_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${sk_xp_image_flags}")
