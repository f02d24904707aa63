#!/usr/bin/env bash
# Makes the reference pictures of the drawing back end's image tests again
# (tests/platform/d3d11/gl/images/*.png, the device's scenes, tests/engine/graphics/render/images/*.png,
# the renderer's, and tests/game/app/images/*.png, the game's): builds the test binaries in the test build,
# runs their scenes with QV_REGENERATE_IMAGES=1 (each scene writes its picture instead of comparing), then
# runs them once more to compare. Review the new pictures as images (and `git diff --stat` them) before
# committing: a reference that shows a wrong scene makes every later run agree with the fault.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"
build="$repo_root/build/test"
cmake -S "$repo_root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$jobs" --target qvplat_d3d11_gl_tests qv_graphics_render_tests game_app_tests
binary="$build/tests/platform/d3d11/gl/qvplat_d3d11_gl_tests"
QV_REGENERATE_IMAGES=1 LP_NUM_THREADS=2 "$binary" --gtest_filter='GLScene.*' --gtest_brief=1
LP_NUM_THREADS=2 "$binary" --gtest_brief=1
render="$build/tests/engine/graphics/render/qv_graphics_render_tests"
QV_REGENERATE_IMAGES=1 LP_NUM_THREADS=2 "$render" --gtest_filter='TwoDBackEndPixels.*' --gtest_brief=1
LP_NUM_THREADS=2 "$render" --gtest_filter='TwoDBackEndPixels.*' --gtest_brief=1
game="$build/tests/game/app/game_app_tests"
QV_REGENERATE_IMAGES=1 LP_NUM_THREADS=2 "$game" --gtest_filter='CarImage.*' --gtest_brief=1
LP_NUM_THREADS=2 "$game" --gtest_filter='CarImage.*' --gtest_brief=1
echo "regen-image-refs: the pictures are in tests/platform/d3d11/gl/images, tests/engine/graphics/render/images" \
  "and tests/game/app/images;" \
  "review them before committing"
git -C "$repo_root" status --short -- tests/platform/d3d11/gl/images tests/engine/graphics/render/images \
  tests/game/app/images
