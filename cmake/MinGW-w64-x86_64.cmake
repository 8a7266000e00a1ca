# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). Used by scripts/build-windows.sh:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake ...
#
# Libraries for the target are looked up in the MinGW sysroot and in HESTREL_WINDOWS_PREFIX
# (where the build script installs its cross-built libpng and libjpeg); programs such as
# juceaide, which runs at build time, come from this machine.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (HESTREL_MINGW_TRIPLET x86_64-w64-mingw32)

set (CMAKE_C_COMPILER   ${HESTREL_MINGW_TRIPLET}-gcc-posix)
set (CMAKE_CXX_COMPILER ${HESTREL_MINGW_TRIPLET}-g++-posix)
set (CMAKE_RC_COMPILER  ${HESTREL_MINGW_TRIPLET}-windres)
set (CMAKE_AR           ${HESTREL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set (CMAKE_RANLIB       ${HESTREL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set (HESTREL_WINDOWS_PREFIX "" CACHE PATH "Prefix of the libraries cross-built for Windows")

set (CMAKE_FIND_ROOT_PATH /usr/${HESTREL_MINGW_TRIPLET} ${HESTREL_WINDOWS_PREFIX})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's own CMake package lives on this machine, not in the sysroot, in a folder that a search
# for Windows does not look into; its juceaide, run at build time, is this machine's.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if (NOT JUCE_DIR)
    file (GLOB hestrelJuceConfigs /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake)
    if (hestrelJuceConfigs)
        list (GET hestrelJuceConfigs 0 hestrelJuceConfig)
        get_filename_component (hestrelJuceDir "${hestrelJuceConfig}" DIRECTORY)
        set (JUCE_DIR "${hestrelJuceDir}" CACHE PATH "JUCE's CMake package" FORCE)
    endif()
endif()

# The C and C++ runtimes and winpthreads linked in, so that the bundle and the programs need no
# MinGW DLLs beside them on a Windows machine.
set (CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Run cross-built programs (tests) through Wine when CTest or a custom command needs to.
find_program (HESTREL_WINE wine)
if (HESTREL_WINE)
    set (CMAKE_CROSSCOMPILING_EMULATOR ${HESTREL_WINE})
endif()
