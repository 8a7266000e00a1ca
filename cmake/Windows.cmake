# What the Windows cross-build (scripts/build-windows.sh, MinGW-w64) adds: the image libraries
# that JUCE's graphics code needs, which JUCE's CMake links for Linux only, and the host tests,
# which run under Wine against the Windows bundle. The other test suites stay Linux-only.

find_package (PkgConfig REQUIRED)
pkg_check_modules (HESTREL_WINDOWS_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

target_link_libraries (Hestrel PRIVATE PkgConfig::HESTREL_WINDOWS_IMAGE_LIBS)

option (HESTREL_WINDOWS_HOST_TESTS "Build the host tests for Windows (they run under Wine)" ON)

if (HESTREL_WINDOWS_HOST_TESTS AND HESTREL_BUILD_TOOLS)
    find_package (GTest REQUIRED)
    enable_testing()

    # The host tests' watch on JUCE's assertions and their crash report (which does nothing on
    # Windows), which tests/common builds with the Linux tests only.
    add_library (hestrel_assertion_watch STATIC "${PROJECT_SOURCE_DIR}/tests/common/JuceAssertionWatch.cpp")
    target_include_directories (hestrel_assertion_watch PUBLIC "${PROJECT_SOURCE_DIR}/tests/common")
    target_link_libraries (hestrel_assertion_watch PUBLIC GTest::gtest)

    add_library (hestrel_crash_report STATIC "${PROJECT_SOURCE_DIR}/tests/common/CrashReport.cpp")
    target_include_directories (hestrel_crash_report PUBLIC "${PROJECT_SOURCE_DIR}/tests/common")
    target_link_libraries (hestrel_crash_report PUBLIC GTest::gtest)

    add_subdirectory (tests/host)
endif()
