# The Debian package (cpack -G DEB, run by scripts/package.sh): the plug-in in both formats
# where Linux hosts look for them, the renderer and the report tool with their man pages, and
# the package's copyright and changelog. The bundles are installed as this tree built them.

set (HESTREL_DOC_DIR "share/doc/hestrel")

install (DIRECTORY "${HESTREL_VST3_BUNDLE}" DESTINATION lib/vst3
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install (DIRECTORY "${HESTREL_LV2_BUNDLE}" DESTINATION lib/lv2
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install (TARGETS hestrel-render hestrel-report hestrel-studio RUNTIME DESTINATION bin)

# CPACK_STRIP_FILES strips what install (TARGETS) installs; the bundles' libraries are stripped here.
install (CODE "
    if (CMAKE_INSTALL_DO_STRIP)
        foreach (library lib/vst3/Hestrel.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux/Hestrel.so lib/lv2/Hestrel.lv2/libHestrel.so)
            execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${library}\"
                             RESULT_VARIABLE stripped)
            if (NOT stripped EQUAL 0)
                message (FATAL_ERROR \"Could not strip \${library}\")
            endif()
        endforeach()
    endif()")

# Man pages and the changelog go in compressed, as Debian's policy asks (gzip -n: no time stamp).
# Their version is the project's: each is written from its template in packaging/ (@PROJECT_VERSION@).
find_program (HESTREL_GZIP gzip REQUIRED)
set (packagingDir "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set (compressed "")

foreach (file IN ITEMS hestrel-render.1 hestrel-report.1 hestrel-studio.1 changelog)
    set (versioned "${CMAKE_CURRENT_BINARY_DIR}/packaging/versioned/${file}")
    configure_file ("${packagingDir}/${file}.in" "${versioned}" @ONLY)

    add_custom_command (OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/packaging/${file}.gz"
                        COMMAND "${HESTREL_GZIP}" -9 -n -c "${versioned}" > "${CMAKE_CURRENT_BINARY_DIR}/packaging/${file}.gz"
                        DEPENDS "${versioned}"
                        VERBATIM)
    list (APPEND compressed "${CMAKE_CURRENT_BINARY_DIR}/packaging/${file}.gz")
endforeach()

add_custom_target (hestrel_package_docs ALL DEPENDS ${compressed})

# What scripts/build.sh and the README build is all that the package needs.
add_dependencies (hestrel-render hestrel_package_docs)

install (FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/hestrel-render.1.gz"
               "${CMAKE_CURRENT_BINARY_DIR}/packaging/hestrel-report.1.gz"
               "${CMAKE_CURRENT_BINARY_DIR}/packaging/hestrel-studio.1.gz"
         DESTINATION share/man/man1)

# Hestrel Studio in the desktop's menu, with its icon.
install (FILES "${packagingDir}/hestrel-studio.desktop" DESTINATION share/applications)
install (FILES "${packagingDir}/hestrel-studio.svg" DESTINATION share/icons/hicolor/scalable/apps)
install (FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz" "${packagingDir}/copyright"
         DESTINATION "${HESTREL_DOC_DIR}")

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME hestrel)
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_VENDOR "${HESTREL_VENDOR}")
set (CPACK_PACKAGE_CONTACT "${HESTREL_VENDOR} <hestrel@velmoraaudio.com>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic mixer plug-in that reduces microphone bleed")
# CPack writes the summary as the synopsis and indents these lines itself; an empty line is a
# paragraph break.
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION
     "Hestrel is an audio effect for multi-microphone recordings (podcasts, panels,
drums, live rooms). One instance goes on every microphone track; the
instances find each other inside the host, and each track keeps the share of
the mix that its own level represents, so the microphone in front of whoever
is talking stays open and the others close.

This package holds the plug-in as VST3 (/usr/lib/vst3) and LV2 (/usr/lib/lv2),
and hestrel-render, which cleans a whole multitrack recording through the
plug-in without a DAW, with hestrel-report.")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries at run time for the plug-in's window, so no link names them.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set (CPACK_DEBIAN_COMPRESSION_TYPE xz)
set (CPACK_STRIP_FILES ON)
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_PACKAGE_FILE_NAME "hestrel_${PROJECT_VERSION}_amd64")
include (CPack)
