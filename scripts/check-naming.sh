#!/usr/bin/env bash
# The names the engine's and the game's source files keep to themselves, against the repo's .clang-tidy,
# and what their headers declare, against the header rules (docs/naming.md), as errors
# (scripts/check-clang.sh says what it checks; CI runs it together with the thread-safety analysis, in one
# clang pass).
exec "$(dirname "$0")/check-clang.sh" --naming
