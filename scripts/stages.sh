# Sourced by the test scripts that count their stages: check runs one stage and counts it in
# `passed` or `failed`, which the script reports at its end.
passed=${passed:-0}
failed=${failed:-0}

check() {  # check NAME COMMAND...: one counted stage
  local name=$1; shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}
