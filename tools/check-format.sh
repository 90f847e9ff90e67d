#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format; lists the files that do not and fails.
#   tools/check-format.sh          check every tracked .cpp/.h (generated tables left out)
#   tools/check-format.sh --fix    rewrite them in place instead
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
[ "${1:-}" = "--fix" ] && fix=1
# Generated from tools/fonts and tools/logo: their layout is the generator's.
generated='^(Drivers/graphics/ugui_fonts\.cpp|Drivers/graphics/gui/splash_logo\.h)$'
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -Ev "$generated")
if [ "$fix" -eq 1 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
[ "${#bad[@]}" -gt 0 ] && printf 'differs from .clang-format: %s\n' "${bad[@]}"
echo "format check: $((${#files[@]} - ${#bad[@]})) passed, ${#bad[@]} failed (files; tools/check-format.sh --fix rewrites them)"
[ "${#bad[@]}" -eq 0 ]
