#!/usr/bin/env bash
# The correction of the LV2 bundle's Turtle (cmake/MendLv2Turtle.cmake) on each ui.ttl that JUCE
# 7.0.5's helper writes: the one it writes on Linux and the one it writes for the Windows bundle
# (under Wine, without ui:idleInterface). Each is corrected into Turtle that lv2_validate finds
# no error in, a second run changes nothing, and a ui.ttl in neither form stops the correction.
# The bundle's dsp.ttl and manifest.ttl (corrected already) come with each.
# usage: lv2-turtle-mend-test.sh CMAKE MEND_SCRIPT LV2_BUNDLE URI WORK_DIR
set -euo pipefail

[[ $# -eq 5 ]] || { echo "usage: lv2-turtle-mend-test.sh CMAKE MEND_SCRIPT LV2_BUNDLE URI WORK_DIR" >&2; exit 2; }

cmake="$1" mend="$2" bundle="$3" uri="$4" work="$5"
failures=0
check() { echo "lv2-turtle-mend-test: $*" >&2; failures=$((failures + 1)); }

# ui.ttl as juce_LV2_Client.cpp's writeUiTtl writes it for a fixed-size editor; on Linux both
# lists start with ui:idleInterface. An extra line in the extension data makes a form it does not write.
write_ui_ttl() # FORM FILE
{
    local idle="" extra=""
    [[ $1 == linux ]] && idle=$'\t\tui:idleInterface ,\n'
    [[ $1 == unknown ]] && extra=$'\t\tui:showInterface ,\n'
    printf '%s' "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix opts: <http://lv2plug.in/ns/ext/options#> .
@prefix param: <http://lv2plug.in/ns/ext/parameters#> .
@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .
@prefix urid: <http://lv2plug.in/ns/ext/urid#> .

<$uri:UI>
	lv2:extensionData
${idle}${extra}		opts:interface ,
		ui:noUserResize ,
		ui:resize ;

	lv2:requiredFeature
${idle}		urid:map ,
		ui:parent ,
		<http://lv2plug.in/ns/ext/instance-access> ;

	lv2:optionalFeature
		ui:noUserResize ,
		opts:interface ,
		opts:options ;

	opts:supportedOption
		ui:scaleFactor ,
		param:sampleRate .
" > "$2"
}

rm -rf "$work"

for form in linux windows unknown; do
    dir="$work/$form/Hestrel.lv2"
    mkdir -p "$dir"
    cp "$bundle/dsp.ttl" "$bundle/manifest.ttl" "$dir/"
    write_ui_ttl "$form" "$dir/ui.ttl"

    if [[ $form == unknown ]]; then
        if "$cmake" "-DBUNDLE=$dir" "-DURI=$uri" -P "$mend" > "$work/$form.log" 2>&1; then
            check "a ui.ttl that JUCE does not write was taken"
        elif ! grep -q "is not as JUCE 7.0.5's juce_lv2_helper writes it" "$work/$form.log"; then
            cat "$work/$form.log" >&2
            check "a ui.ttl that JUCE does not write was refused without saying so"
        fi
        continue
    fi

    "$cmake" "-DBUNDLE=$dir" "-DURI=$uri" -P "$mend" > "$work/$form.log" 2>&1 \
        || { cat "$work/$form.log" >&2; check "the $form ui.ttl is not corrected"; continue; }

    # The Linux fixture is what the helper wrote for this build: corrected, it is the bundle's.
    [[ $form != linux ]] || cmp -s "$dir/ui.ttl" "$bundle/ui.ttl" || check "the Linux ui.ttl here is not the one the helper wrote for the bundle"

    cp "$dir/ui.ttl" "$work/$form-once.ttl"
    "$cmake" "-DBUNDLE=$dir" "-DURI=$uri" -P "$mend" > "$work/$form-again.log" 2>&1 \
        || { cat "$work/$form-again.log" >&2; check "the corrected $form ui.ttl is refused by a second run"; }
    cmp -s "$dir/ui.ttl" "$work/$form-once.ttl" || check "a second run changed the corrected $form ui.ttl"

    if ! lv2_validate "$dir"/*.ttl > "$work/$form-validate.log" 2>&1 || ! grep -q '^Found 0 errors' "$work/$form-validate.log"; then
        grep -v '^Skipping file' "$work/$form-validate.log" >&2
        check "lv2_validate finds errors in the corrected $form Turtle"
    fi
done

[[ $failures -eq 0 ]] || { echo "lv2-turtle-mend-test: $failures failure(s)" >&2; exit 1; }
echo "lv2-turtle-mend-test: the Linux and Windows ui.ttl are corrected and validate; another form is refused"
