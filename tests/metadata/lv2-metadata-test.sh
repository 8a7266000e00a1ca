#!/usr/bin/env bash
# What LV2 tools read in the built Hestrel.lv2: lv2_validate (LV2's own check, against its vocabulary,
# of the Turtle files) finds no error, and lv2info shows the vendor as the author and no e-mail
# or home page that points into the bundle.
# usage: lv2-metadata-test.sh LV2_BUNDLE URI VENDOR WORK_DIR
set -euo pipefail

[[ $# -eq 4 ]] || { echo "usage: lv2-metadata-test.sh LV2_BUNDLE URI VENDOR WORK_DIR" >&2; exit 2; }

bundle="$1" uri="$2" vendor="$3" work="$4"
failures=0
check() { echo "lv2-metadata-test: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/lv2"

if ! lv2_validate "$bundle"/*.ttl > "$work/validate.log" 2>&1; then
    grep -v '^Skipping file' "$work/validate.log" >&2
    check "lv2_validate finds errors in $bundle"
fi
grep -q '^Found 0 errors' "$work/validate.log" || check "lv2_validate did not report 0 errors"

# lv2info reads LV2_PATH in order and keeps the first bundle of a URI: a folder that holds only
# this bundle comes first, the installed LV2 vocabulary (in /usr/lib/lv2) after it.
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/Hestrel.lv2"
LV2_PATH="$work/lv2:/usr/lib/lv2" lv2info "$uri" > "$work/lv2info.log" 2>&1 \
    || { cat "$work/lv2info.log" >&2; check "lv2info does not find $uri"; }

grep -Eq "^[[:space:]]*Bundle:[[:space:]]+file://$work/lv2/Hestrel.lv2/\$" "$work/lv2info.log" \
    || check "lv2info did not read the bundle under test: $(grep 'Bundle:' "$work/lv2info.log" | head -1)"
grep -Eq "^[[:space:]]*Author:[[:space:]]+$vendor\$" "$work/lv2info.log" \
    || check "lv2info does not show $vendor as the author: $(grep 'Author' "$work/lv2info.log" | head -1)"

if grep -E "Author (Email|Homepage):.*file:" "$work/lv2info.log" >&2; then
    check "lv2info shows an author e-mail or home page that is a file (above)"
fi

[[ $failures -eq 0 ]] || { echo "lv2-metadata-test: $failures failure(s)" >&2; exit 1; }
echo "lv2-metadata-test: lv2_validate finds no error; lv2info shows $vendor as the author"
