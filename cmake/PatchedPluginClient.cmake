# Builds the plug-in's wrappers (VST3, LV2) from a patched copy of JUCE's juce_audio_plugin_client module.
#
# The wrapper is JUCE's code, compiled into the bundle from the system's module sources. Its
# reading of the private-data trailer in a component state, and its copying of blocks longer
# than the host announced, need bounds checks that 7.0.5 lacks; its LV2 instances must hold
# their message thread still while they are destroyed (see each patch for what and why). The
# module is copied into the build tree once per version of the patches, patched there, and the
# wrapper targets' sources are pointed at the copy; the installed JUCE stays untouched and
# every other module is used as installed.

set (HESTREL_JUCE_PATCHES "${CMAKE_CURRENT_SOURCE_DIR}/patches/juce-7.0.5-vst3-wrapper-bounds.patch"
                          "${CMAKE_CURRENT_SOURCE_DIR}/patches/juce-7.0.5-lv2-wrapper-teardown.patch")

if (NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
    message (FATAL_ERROR "The patches in ${CMAKE_CURRENT_SOURCE_DIR}/patches are for JUCE 7.0.5, found ${JUCE_VERSION}: port them first")
endif()

find_program (HESTREL_PATCH_PROGRAM patch REQUIRED)

set (patchedModules "${CMAKE_BINARY_DIR}/juce-patched")
set (stampFile "${patchedModules}/patch.sha256")
set (patchHash "")

foreach (patchFile IN LISTS HESTREL_JUCE_PATCHES)
    file (SHA256 "${patchFile}" oneHash)
    string (APPEND patchHash "${oneHash}\n")
endforeach()

set (stamp "")

if (EXISTS "${stampFile}")
    file (READ "${stampFile}" stamp)
endif()

if (NOT stamp STREQUAL patchHash)
    file (REMOVE_RECURSE "${patchedModules}")
    file (COPY "${JUCE_MODULES_DIR}/juce_audio_plugin_client" DESTINATION "${patchedModules}")

    foreach (patchFile IN LISTS HESTREL_JUCE_PATCHES)
        execute_process (COMMAND "${HESTREL_PATCH_PROGRAM}" -p1 --batch --forward --quiet -i "${patchFile}"
                         WORKING_DIRECTORY "${patchedModules}"
                         RESULT_VARIABLE patchResult)

        if (NOT patchResult EQUAL 0)
            file (REMOVE_RECURSE "${patchedModules}")
            message (FATAL_ERROR "Could not apply ${patchFile} to ${JUCE_MODULES_DIR}/juce_audio_plugin_client")
        endif()
    endforeach()

    file (WRITE "${stampFile}" "${patchHash}")
endif()

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HESTREL_JUCE_PATCHES})

# Every wrapper is built from the copy, so that the plug-in's formats share one version of the
# module's common code.
foreach (format IN ITEMS VST3 LV2)
    get_target_property (wrapperSources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list (TRANSFORM wrapperSources
          REPLACE "^.*/juce_audio_plugin_client/juce_audio_plugin_client_${format}\\.cpp$"
                  "${patchedModules}/juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
    set_property (TARGET juce_audio_plugin_client_${format} PROPERTY INTERFACE_SOURCES "${wrapperSources}")

    if (NOT wrapperSources MATCHES "juce-patched")
        message (FATAL_ERROR "The ${format} wrapper target has no juce_audio_plugin_client_${format}.cpp to replace")
    endif()
endforeach()

set (HESTREL_PATCHED_MODULES "${patchedModules}")

# The copy's headers include the module's own headers by module path: they must find the copy,
# or a compiler that tells files apart by path (clang) sees each definition twice.
function (hestrel_use_patched_plugin_client target)
    target_include_directories (${target} BEFORE PRIVATE "${HESTREL_PATCHED_MODULES}")
endfunction()
