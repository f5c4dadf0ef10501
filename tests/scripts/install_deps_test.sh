#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query, apt-get, sudo and
# sleep: what it says and which apt-get runs it makes when nothing is
# missing, when another package-manager run holds the package lists' lock
# for a while or for too long, and when the update fails for another reason.
#   install_deps_test.sh PATH/TO/install-deps.sh
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query: every package installed but those in FAKE_MISSING.
cat >"$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
package=${!#}
if [[ " ${FAKE_MISSING:-} " == *" $package "* ]]; then exit 1; fi
printf 'install ok installed'
SH
# apt-get: logs its arguments; `update` reports the lists' lock held by
# another run for its first FAKE_LOCKED_UPDATES calls, or fails with
# FAKE_UPDATE_ERROR.
cat >"$work/bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_CALLS"
if [[ " $* " == *" update "* ]]; then
  count=$(grep -c " update " "$FAKE_CALLS")
  if ((count <= ${FAKE_LOCKED_UPDATES:-0})); then
    echo "Reading package lists..."
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
  fi
  if [[ -n "${FAKE_UPDATE_ERROR:-}" ]]; then
    echo "$FAKE_UPDATE_ERROR" >&2
    exit 100
  fi
  echo "Reading package lists..."
fi
SH
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/sleep"
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAIL ($case): $*"
  failures=$((failures + 1))
}

# Runs the script as a case with the given environment; sets out, err, status, calls.
run_case() {
  case=$1
  shift
  export FAKE_CALLS="$work/calls_$case"
  : >"$FAKE_CALLS"
  status=0
  env PATH="$work/bin:$PATH" "$@" bash "$script" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  calls=$(cat "$FAKE_CALLS")
}

run_case nothing-missing
[[ $status == 0 ]] || fail "status $status"
[[ $out =~ ^install-deps:\ all\ [0-9]+\ packages\ present$ ]] || fail "said: $out"
[[ -z $err ]] || fail "stderr: $err"
[[ -z $calls ]] || fail "ran: $calls"

run_case lists-lock-held-a-while FAKE_MISSING=ffmpeg FAKE_LOCKED_UPDATES=2
waiting="install-deps: waiting up to 900s for another package manager run to end (Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get))"
[[ $status == 0 ]] || fail "status $status: $err"
[[ $(grep -c "^install-deps: waiting" <<<"$out") == 1 ]] || fail "said: $out"
grep -qxF "$waiting" <<<"$out" || fail "said: $out"
[[ $(grep -c " update " <<<"$calls") == 3 ]] || fail "ran: $calls"
install=$(grep " install " <<<"$calls" || true)
[[ $install == "apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends ffmpeg" ]] ||
  fail "installed with: $install"

run_case lists-lock-held-too-long FAKE_MISSING=ffmpeg FAKE_LOCKED_UPDATES=1000000 INSTALL_DEPS_LOCK_WAIT=1
[[ $status != 0 ]] || fail "status 0"
grep -q "Could not get lock /var/lib/apt/lists/lock" <<<"$err" || fail "stderr: $err"
grep -q " install " <<<"$calls" && fail "installed after giving up: $calls"

run_case update-fails-otherwise FAKE_MISSING=ffmpeg FAKE_UPDATE_ERROR="E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease"
[[ $status != 0 ]] || fail "status 0"
grep -q "^install-deps: waiting" <<<"$out" && fail "said it waits: $out"
[[ $(grep -c " update " <<<"$calls") == 1 ]] || fail "ran: $calls"
grep -q "Failed to fetch" <<<"$err" || fail "stderr: $err"

if ((failures > 0)); then
  exit 1
fi
echo "install-deps: every case passed"
