#!/usr/bin/env bash
# Refreshes the translation sources from the code and the forms (new texts appear unfinished in
# each .ts file; translated ones are kept). Run after adding or changing a window text.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=/usr/lib/qt6/bin/lupdate
for lang in ja en zh_TW zh_CN; do
  "$lupdate" -silent -locations none -source-language ja_JP -target-language "$lang" \
    src -ts "translations/veskaro_$lang.ts"
done
