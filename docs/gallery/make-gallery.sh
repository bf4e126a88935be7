#!/usr/bin/env bash
# Renders the gallery pictures of docs/gallery.md with ostrel-render from the example databases.
# Usage: docs/gallery/make-gallery.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../../build}")
render="$build/tools/render/ostrel-render"
examples="$build/examples"

shot() {
    local out=$1
    shift
    echo "ostrel-render $*" >&2
    "$render" --quiet "$@" -o "$here/$out"
}

shot showcase-default.png "$examples/showcase.g" showcase
shot showcase-oblique.png "$examples/showcase.g" showcase --fit --direction -1,-0.8,-0.5 \
    --width 640 --height 400
shot gem-close-up.png "$examples/showcase.g" "gem close-up" --fit --direction -1,0.4,-0.3 \
    --width 300 --height 300
shot drilled-block.png "$examples/drilled_block.g" "drilled block" --width 400 --height 400
shot csg-grid.png "$examples/csg_grid.g" "$("$build/tools/ostrel-g" info "$examples/csg_grid.g" |
    awk '/^top-level objects/ { getline; sub(/^  /, ""); sub(/  .*/, ""); print; exit }')" \
    --fit --direction -0.5,-1,-1.2 --rotation 10 --width 400 --height 400
shot showcase-coarse.png "$examples/showcase.g" showcase --pixels-per-ray 4
