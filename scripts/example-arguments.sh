#!/usr/bin/env bash
# Prints the example host's arguments as scripts/run-example.sh hands them on, each ended by a
# NUL byte. A file path the user gave (what import reads, --content, --data) is read from the
# folder the user typed it in and handed on whole, with its links resolved; one inside the
# checkout's sample library names the same file of the build folder's copy instead. That copy
# is what the run without arguments imports, and the one the host can read where the checkout
# is closed to it, so the catalogue holds the sample library once however it is named.
# Every other argument goes on unchanged.
# Usage: scripts/example-arguments.sh FOLDER CHECKOUT BUILD_DIR [ARGUMENT...]
set -euo pipefail
from=$1
library=$(realpath -m -- "$2/examples/samplelibrary")
library_copy=$3/examples/samplelibrary
shift 3

put() { printf '%s\0' "$1"; }

host_path() {
    local path=$1
    if [ -z "$path" ]; then
        printf '%s' "$path"
        return
    fi
    [[ $path == /* ]] || path=$from/$path
    path=$(realpath -m -- "$path")
    case $path/ in
        "$library"/*) path=$library_copy${path#"$library"} ;;
    esac
    printf '%s' "$path"
}

# The host's options (examples/main.cpp): those that take a value, and of them the paths.
command=
value_of=
options_ended=false
for argument in "$@"; do
    if [ -n "$value_of" ]; then
        case $value_of in
            --content | --data) put "$(host_path "$argument")" ;;
            *) put "$argument" ;;
        esac
        value_of=
        continue
    fi
    if ! $options_ended; then
        case $argument in
            --) options_ended=true; put "$argument"; continue ;;
            --content=* | --data=*) put "${argument%%=*}=$(host_path "${argument#*=}")"; continue ;;
            --content | --data | --uri | --category | --base | --type) value_of=$argument; put "$argument"; continue ;;
            -*) put "$argument"; continue ;;
        esac
    fi
    if [ -z "$command" ]; then
        command=$argument
        put "$argument"
    elif [ "$command" = import ]; then
        put "$(host_path "$argument")"
    else
        put "$argument"
    fi
done
