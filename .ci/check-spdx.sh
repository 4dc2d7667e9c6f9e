#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every tracked file carries "SPDX-License-Identifier: MIT" in its first
# three lines, except the data files below (expected outputs, test data,
# fuzz seeds, the ABI record, documents, Debian control data), whose format
# has no room for it or that are the licence statement themselves. A new
# kind of file therefore fails here until it gets the line or is named data.
set -euo pipefail
cd "$(dirname "$0")/.."

data='^(LICENSE|README\.md|docs/.*\.md|\.gitignore|abi/.*\.abi|fuzz/corpus/.*|tests/data/.*|tests/exports\.txt|tests/tool/expected/.*|packaging/(changelog|copyright\.in|symbols|triggers))$'

missing=0
while IFS= read -r file; do
  [[ $file =~ $data ]] && continue
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "$file: no 'SPDX-License-Identifier: MIT' in its first three lines"
    missing=$((missing + 1))
  fi
done < <(git ls-files)
if ((missing)); then
  echo "spdx: $missing file(s) to fix"
  exit 1
fi
echo "spdx: every tracked source, script and build file is marked MIT"
