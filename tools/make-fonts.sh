#!/usr/bin/env bash
# Regenerates fonts/ (Inter and the Simplified Chinese face, their licences and README) from the
# Debian font packages. Run by hand and commit the result; the build only reads the font files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/tools/install-deps.sh" --assets
# Debian's interpreter, which carries python3-fonttools, whatever python3 comes first on PATH.
/usr/bin/python3 "$root/tools/make-fonts.py" "$root"
