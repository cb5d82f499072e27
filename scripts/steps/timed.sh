# Sourced by the test steps: `timed LABEL COMMAND...` runs a step and says
# how long it took.
timed() {
  local label=$1 start=$SECONDS
  shift
  echo "-- $label"
  "$@"
  echo "   ($((SECONDS - start)) s)"
}
