#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence line of every tracked source, script and build file.
set -euo pipefail
.ci/check-spdx.sh
