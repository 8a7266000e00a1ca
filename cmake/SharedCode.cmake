# What links the plug-in's shared code (the unit, real-time and stress tests, the processor
# benchmark, the state fuzzer) gets its include paths and definitions with it, so it exercises
# exactly the code that ships and JUCE is compiled once, for the plug-in.
function (hestrel_link_shared_code target)
    target_link_libraries (${target} PRIVATE Hestrel)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:Hestrel,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:Hestrel,COMPILE_DEFINITIONS>)
endfunction()
