#!/usr/bin/env bash
# decode_tool_test.sh KVD_DECODE CASE: runs one of the functions below against the kvd-decode program.
set -euo pipefail
decode=$(realpath "$1")
fixtures=$(realpath "$(dirname "$0")/fixtures")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

same() {
    [[ $1 == "$2" ]] || { echo "got '$1', expected '$2'" && exit 1; }
}

# The CRC-32 of standard input, which gzip puts in its trailer.
crc() { gzip | tail -c 8 | od -An -N4 -tx4 | tr -d ' '; }

# expected NAME MODE FRAME: a checksum of checksums.txt; frame 0 is the last one.
expected() {
    awk -v name="$1" -v mode="$2" -v frame="$3" '$1 == name && $2 == mode {print $(frame ? 4 + frame : NF)}' \
        "$fixtures/checksums.txt"
}

# refused STATUS TEXT ARGUMENT...: exits with that status and one line that holds the text, in good time.
refused() {
    local status=0
    timeout 60 "$decode" "${@:3}" 2>errors || status=$?
    same "$status, $(wc -l <errors), $(grep -c -e "$2" errors): $(<errors)" "$1, 1, 1: $(<errors)"
}

WritesY4m() {
    "$decode" "$fixtures/420-prog.m2v" file.y4m
    "$decode" "$fixtures/420-prog.m2v" - | cmp - file.y4m
    same "$(head -n 1 file.y4m)" "YUV4MPEG2 W176 H144 F25:1 Ip A1:1 C420mpeg2"
    same "$(tail -c $((176 * 144 * 3 / 2)) file.y4m | crc)" "$(expected 420-prog.m2v r1p2 0)"
}

# The pixel aspect follows aspect_ratio_information, set here in the first sequence header.
TagsThePixelAspect() {
    for case in "420-prog.m2v 2 12:11" "420-prog.m2v 3 16:11" "420-prog.m2v 9 0:0" \
        "mpeg1.m1v 12 200:219" "mpeg1.m1v 15 0:0"; do
        read -r clip code aspect <<<"$case"
        cp "$fixtures/$clip" clip
        local byte=$((code << 4 | $(od -An -tu1 -j7 -N1 clip) & 15))
        printf "\\x$(printf %x "$byte")" | dd of=clip bs=1 seek=7 conv=notrunc status=none
        same "$case: $("$decode" --frame 1 clip - | head -n 1 | grep -o 'A[0-9:]*')" "$case: A$aspect"
    done
}

TakesFrameSizeAndPrecision() {
    same "$("$decode" --frame 5 --precision 1 "$fixtures/422-field.m2v" - | tail -n +3 | crc)" \
        "$(expected 422-field.m2v r1p1 5)"
    same "$("$decode" --frame=7 --reduce=2 "$fixtures/444-frame.m2v" - | tail -n +3 | crc)" \
        "$(expected 444-frame.m2v r2p2 7)"
}

SavesPictures() {
    for format in raw bmp jpeg; do "$decode" --format "$format" "$fixtures/mpeg1.m1v" frame; done
    same "$(cat frame-0003.{y,u,v} | crc)" "$(expected mpeg1.m1v r1p2 3)"
    same "$(head -c 2 frame-0003.bmp)" BM
    djpeg frame-0003.jpg >/dev/null
}

ExplainsFailuresInOneLine() {
    local clip=$fixtures/mpeg1.m1v
    echo "no video here" >text
    { printf '\0\0\1\xBA' && cat "$clip"; } >program
    for _ in {1..8}; do printf 'G%187s' ''; done >transport

    refused 1 "missing: No such file" missing out
    refused 1 "Is a directory" . out
    mkfifo pipe
    refused 1 "must be a file" pipe out
    exec 3<>pipe # a writer, which makes it readable
    refused 1 "must be a file" pipe out
    exec 3>&-
    refused 1 "no MPEG-1 or MPEG-2 video" text out
    refused 1 "no MPEG-1 or MPEG-2 video" --frame 1 text out
    refused 1 "program stream; extract" program out
    refused 1 "transport stream; extract" transport out
    refused 1 "no frame 999" --frame 999 "$clip" out
    [[ ! -e out ]]
    refused 1 "No space left" "$clip" /dev/full
    refused 1 "can't create" --format bmp "$clip" missing/frame
    cat "$clip" "$fixtures/444-prog.m2v" >changing
    refused 1 "format changes" changing out
    refused 2 "overwrite the input" changing changing
    refused 2 "takes 1, 2, 4 or 8" --reduce 3 "$clip" out
    refused 2 "unknown option" --fast "$clip" out
}

"$2"
