#!/usr/bin/env bash
# Writes the renderer's golden command-log texts again from the test build; review the change as a diff.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cmake --build "$repo_root/build/test" -j "$jobs" --target qv_graphics_render_tests game_app_tests
QV_UPDATE_GOLDEN=1 QV_RENDER_BACKEND=record "$repo_root/build/test/tests/engine/graphics/render/qv_graphics_render_tests" \
  --gtest_filter='TwoDFrame.*'
# The front-end and race frames of the application on the sample data.
QV_UPDATE_GOLDEN=1 QV_RENDER_BACKEND=record "$repo_root/build/test/tests/game/app/game_app_tests" --gtest_filter='FrameGolden.*'
git -C "$repo_root" diff --stat -- tests/engine/graphics/render/golden tests/game/app/golden
