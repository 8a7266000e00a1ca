#!/usr/bin/env bash
# Renders one short session (two mono mics and a stereo one, taking turns) with hestrel-render
# through Hestrel.vst3 and through Hestrel.lv2, and checks that both give the same bytes.
# usage: render-both-formats.sh HESTREL_RENDER VST3_BUNDLE LV2_BUNDLE WORK_DIR
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: render-both-formats.sh HESTREL_RENDER VST3_BUNDLE LV2_BUNDLE WORK_DIR" >&2
    exit 2
fi

tool="$1" vst3="$2" lv2="$3" work="$4"
rm -rf "$work"
mkdir -p "$work/in" "$work/home"

# Each mic: its own talker (a tone) loud for a second, then only the others' bleed.
tone() { sox -n -r 48000 -b 24 -c "$1" "$2" synth "$3" sine "$4" vol "$5"; }
tone 1 "$work/a-loud.wav" 1 220 0.5;  tone 1 "$work/a-soft.wav" 1 330 0.03
tone 1 "$work/b-soft.wav" 1 220 0.04; tone 1 "$work/b-loud.wav" 1 330 0.4
tone 2 "$work/c-soft.wav" 2 250 0.02
sox "$work/a-loud.wav" "$work/a-soft.wav" "$work/in/mic1.wav"
sox "$work/b-soft.wav" "$work/b-loud.wav" "$work/in/mic2.wav"
cp "$work/c-soft.wav" "$work/in/mic3.wav"

# JUCE's LV2 host reads ~/.lv2 first: an installed Hestrel.lv2 must not stand in for this one.
for format in vst3 lv2; do
    bundle="$vst3"
    [ "$format" = lv2 ] && bundle="$lv2"
    HOME="$work/home" "$tool" --plugin "$bundle" --out "$work/$format" --set rmsWindow=50 \
        --set-track "2:threshold=-50 dB" "$work/in/mic1.wav" "$work/in/mic2.wav" "$work/in/mic3.wav" \
        > "$work/$format.log"
done

status=0
for file in mic1-hestrel.wav mic2-hestrel.wav mic3-hestrel.wav gains.csv; do
    if ! cmp -s "$work/vst3/$file" "$work/lv2/$file"; then
        echo "render-both-formats: $file differs between the VST3 and the LV2 render" >&2
        status=1
    fi
done

# The session must have moved the gains, or the comparison shows nothing.
if cmp -s "$work/in/mic1.wav" "$work/vst3/mic1-hestrel.wav"; then
    echo "render-both-formats: mic1 came out unchanged" >&2
    status=1
fi

exit $status
