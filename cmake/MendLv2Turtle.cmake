# Corrects the Turtle files that JUCE 7.0.5's juce_lv2_helper writes into an LV2 bundle, so that
# the bundle validates against LV2's own vocabulary (lv2_validate) and hosts show the right
# author. Run as a post-build step right after the helper, on every build of the bundle:
#
#   cmake -DBUNDLE=<path>/Hestrel.lv2 -DURI=<plug-in URI> -P cmake/MendLv2Turtle.cmake
#
# What the helper writes, and what this makes of it:
#
# - dsp.ttl: the plug-in carries doap:maintainer and doap:release, whose domain is doap:Project,
#   without that type: it becomes `a lv2:Plugin , doap:Project`.
# - dsp.ttl: the maintainer's foaf:homepage and foaf:mbox are written as `<>` when the company
#   has no web site or e-mail; `<>` is the Turtle file itself, which hosts then show as the
#   author's home page and e-mail. Those two empty lines go. (The company's web site and e-mail
#   stay empty in CMake: they are part of the VST3's factory information.)
# - ui.ttl: ui:noUserResize is a feature, not extension data, and opts:interface is extension
#   data, not a feature: each is kept only in the list where it belongs. The helper lists
#   ui:idleInterface only when it runs on Linux (the Windows bundle's helper runs under Wine):
#   both forms are mended.
# - manifest.ttl: the default preset's state holds the wrapper's "<URI>:Program" property, which
#   nothing declares: it is declared here as a labelled property with an integer range.
#
# Nothing that a host loads or the plug-in reads changes: the ports, parameters, features the
# host must provide and the state are as the helper wrote them. Every edit must find exactly
# the text it expects (or its result, when the files were corrected already), so a JUCE that
# writes other Turtle stops the build instead of shipping half-corrected files.

if (NOT BUNDLE OR NOT URI)
    message (FATAL_ERROR "usage: cmake -DBUNDLE=<bundle.lv2> -DURI=<plug-in URI> -P MendLv2Turtle.cmake")
endif()

# Replaces `before` by `after` in the text held by `variable`, which must hold exactly one
# `before`; text that holds `after` already is left as it is.
function (hestrel_mend variable file before after)
    set (text "${${variable}}")
    string (FIND "${text}" "${after}" done)

    if (NOT done EQUAL -1)
        return()
    endif()

    string (FIND "${text}" "${before}" first)
    string (FIND "${text}" "${before}" last REVERSE)

    if (first EQUAL -1)
        message (FATAL_ERROR "${file} is not as JUCE 7.0.5's juce_lv2_helper writes it: it has no\n${before}")
    endif()

    if (NOT first EQUAL last)
        message (FATAL_ERROR "${file} holds more than one\n${before}")
    endif()

    string (REPLACE "${before}" "${after}" mended "${text}")
    set (${variable} "${mended}" PARENT_SCOPE)
endfunction()

# The same for text that JUCE writes in one of two forms (on Linux and on Windows): the form
# the text holds (or its result) is mended; text in neither form stops the build.
function (hestrel_mend_either variable file before after otherBefore otherAfter)
    set (text "${${variable}}")

    foreach (form before after otherBefore otherAfter)
        string (FIND "${text}" "${${form}}" found_${form})
    endforeach()

    if (NOT found_before EQUAL -1 OR NOT found_after EQUAL -1)
        hestrel_mend (text "${file}" "${before}" "${after}")
    elseif (NOT found_otherBefore EQUAL -1 OR NOT found_otherAfter EQUAL -1)
        hestrel_mend (text "${file}" "${otherBefore}" "${otherAfter}")
    else()
        message (FATAL_ERROR "${file} is not as JUCE 7.0.5's juce_lv2_helper writes it: it has neither\n${before}nor\n${otherBefore}")
    endif()

    set (${variable} "${text}" PARENT_SCOPE)
endfunction()

set (tab "\t")

# dsp.ttl
file (READ "${BUNDLE}/dsp.ttl" dsp)
hestrel_mend (dsp dsp.ttl "<${URI}>\n${tab}ui:ui <${URI}:UI> ;\n${tab}a lv2:Plugin ;\n"
                          "<${URI}>\n${tab}ui:ui <${URI}:UI> ;\n${tab}a lv2:Plugin , doap:Project ;\n")
string (REPLACE "${tab}${tab}foaf:homepage <> ;\n" "" dsp "${dsp}")
string (REPLACE "${tab}${tab}foaf:mbox <> ;\n" "" dsp "${dsp}")
file (WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

# ui.ttl
file (READ "${BUNDLE}/ui.ttl" ui)
hestrel_mend_either (ui ui.ttl "${tab}lv2:extensionData\n${tab}${tab}ui:idleInterface ,\n${tab}${tab}opts:interface ,\n${tab}${tab}ui:noUserResize ,\n${tab}${tab}ui:resize ;\n"
                               "${tab}lv2:extensionData\n${tab}${tab}ui:idleInterface ,\n${tab}${tab}opts:interface ,\n${tab}${tab}ui:resize ;\n"
                               "${tab}lv2:extensionData\n${tab}${tab}opts:interface ,\n${tab}${tab}ui:noUserResize ,\n${tab}${tab}ui:resize ;\n"
                               "${tab}lv2:extensionData\n${tab}${tab}opts:interface ,\n${tab}${tab}ui:resize ;\n")
hestrel_mend (ui ui.ttl "${tab}lv2:optionalFeature\n${tab}${tab}ui:noUserResize ,\n${tab}${tab}opts:interface ,\n${tab}${tab}opts:options ;\n"
                        "${tab}lv2:optionalFeature\n${tab}${tab}ui:noUserResize ,\n${tab}${tab}opts:options ;\n")
file (WRITE "${BUNDLE}/ui.ttl" "${ui}")

# manifest.ttl
file (READ "${BUNDLE}/manifest.ttl" manifest)
hestrel_mend (manifest manifest.ttl "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n")
hestrel_mend (manifest manifest.ttl "state:state [ <${URI}:Program> \"0\"^^xsd:int ; ] .\n"
                                    "state:state [ <${URI}:Program> \"0\"^^xsd:int ; ] .\n\n<${URI}:Program>\n${tab}a rdf:Property ;\n${tab}rdfs:label \"Program\" ;\n${tab}rdfs:range xsd:int .\n")
file (WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
