# Cross-compiling for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix).
# Only the posix-threads compiler is named: the win32-threads one has no std::thread or std::mutex
# with GCC 12. The runtime is linked statically, so a program imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HUB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HUB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HUB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HUB_MINGW_TRIPLET}-windres)
# UTF-8 resource scripts (product and company names may leave ASCII).
set(CMAKE_RC_FLAGS_INIT "-c 65001")

set(CMAKE_FIND_ROOT_PATH /usr/${HUB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Hardening, as the Linux build's: the stack protector and fortified C library calls (mingw-w64's own,
# from libssp, linked statically; fortifying needs optimisation, as with glibc), and programs and DLLs
# marked for address-space randomisation with 64-bit entropy and a non-executable data segment; programs
# are also marked terminal-server aware, without which a Remote Desktop session host gives the program
# the user's own private copy of the Windows folder (GetWindowsDirectoryW) and merges its registry view.
# scripts/windows-deps.sh compiles the third-party libraries with the same flags, read from the line
# below (keep it one line, the value in double quotes).
set(HUB_MINGW_COMPILE_HARDENING "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_C_FLAGS_INIT "${HUB_MINGW_COMPILE_HARDENING}")
set(CMAKE_CXX_FLAGS_INIT "${HUB_MINGW_COMPILE_HARDENING}")
set(HUB_MINGW_HARDENING "-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${HUB_MINGW_HARDENING} -Wl,--tsaware")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${HUB_MINGW_HARDENING}")
