#!/usr/bin/env bash
# clang's thread-safety analysis over the engine's and the game's sources, as errors (scripts/check-clang.sh
# says what it reports; CI runs it together with the naming check, in one clang pass).
exec "$(dirname "$0")/check-clang.sh" --thread-safety
