#!/usr/bin/env bash
# Writes the renderer's golden command-log texts again from the test build, and the game's golden frame
# pictures (drawn on OpenGL: the front end, the race start and a frame mid-race); review the texts as a diff
# and look at each picture before committing it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cmake --build "$repo_root/build/test" -j "$jobs" --target qv_graphics_render_tests game_app_tests
QV_UPDATE_GOLDEN=1 QV_RENDER_BACKEND=record "$repo_root/build/test/tests/engine/graphics/render/qv_graphics_render_tests" \
  --gtest_filter='TwoDFrame.*'
# The front-end and race frames of the application on the sample data.
# The pictures' test asks for OpenGL itself ("-renderer gl").
QV_UPDATE_GOLDEN=1 QV_RENDER_BACKEND=record "$repo_root/build/test/tests/game/app/game_app_tests" --gtest_filter='FrameGolden.*'
# Once more to compare: a picture that does not match itself on a second run is no golden.
"$repo_root/build/test/tests/game/app/game_app_tests" --gtest_filter='FrameGolden.*Pictures'
git -C "$repo_root" diff --stat -- tests/engine/graphics/render/golden tests/game/app/golden
