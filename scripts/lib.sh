# shellcheck shell=bash
# Shared by scripts/test and scripts/demo: packages, the local Firebird server and its SYSDBA
# password, and the CMake build. Source it after setting ROOT (the checkout) and SCRIPT_NAME (the
# name errors start with), with the checkout as the current folder.
#
# The SYSDBA password is only ever held in shell variables and handed to programs through their
# environment; nothing here prints it or puts it on a command line.

FB_HOST=127.0.0.1
FB_PORT=3050
FB_PASSWORD_FILE=/etc/firebird/3.0/SYSDBA.password
FB_SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
FB_RUN_DIR=/run/firebird3.0
FB_START_TIMEOUT=60
JOBS=$(nproc 2>/dev/null || echo 2)

# Set by fb_start_server when this run started the server.
# shellcheck disable=SC2034 # read by the scripts that source this file
FB_STARTED_HERE=0

log() { printf '==> %s\n' "$*"; }
die() { printf '%s: %s\n' "$SCRIPT_NAME" "$*" >&2; exit 1; }

as_root() {
    if [[ $EUID -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Installs the packages of scripts/packages.txt, and any given as arguments, that are missing.
# shellcheck disable=SC2120 # the arguments are optional
install_packages() {
    local wanted=() missing=() pkg status
    mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' scripts/packages.txt | grep -v '^$')
    wanted+=("$@")
    for pkg in "${wanted[@]}"; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ $status == "install ok installed" ]] || missing+=("$pkg")
    done
    if ((${#missing[@]} == 0)); then
        log "all ${#wanted[@]} packages present"
        return
    fi
    log "installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o DPkg::Lock::Timeout=300 "${missing[@]}"
}

fb_port_open() {
    (exec 3<>"/dev/tcp/$FB_HOST/$FB_PORT") 2>/dev/null
}

# A second guardian would spawn a second server that fights the first for the port, so look for
# one (it may still be bringing its server up) before starting it. procps may be absent: read /proc.
fb_guard_running() {
    local dir comm
    for dir in /proc/[0-9]*; do
        comm=
        read -r comm <"$dir/comm" 2>/dev/null || continue
        [[ $comm == fbguard ]] && return 0
    done
    return 1
}

# The value of NAME=VALUE in the password file, without the quotes the package puts around it.
# Only builtins touch the value, so it appears in no process's argument list.
password_file_value() {
    local name=$1 content=$2 line value=
    while IFS= read -r line; do
        line=${line%$'\r'}
        [[ $line =~ ^[[:space:]]*${name}=(.*)$ ]] && value=${BASH_REMATCH[1]}
    done <<<"$content"
    if [[ ${#value} -ge 2 && ( ($value == \"*\" ) || ($value == \'*\') ) ]]; then
        value=${value:1:${#value}-2}
    fi
    printf '%s' "$value"
}

# The package normally sets the administrator password while installing. When that did not
# happen, set a random one the way the package does it: straight into the security database,
# which needs the server to be down.
fb_set_admin_password() {
    local password
    if fb_guard_running || fb_port_open; then
        die "$FB_PASSWORD_FILE holds no SYSDBA password and the server is running;" \
            "set one with 'dpkg-reconfigure firebird3.0-server' and run again"
    fi
    log "setting a new SYSDBA password (recorded in $FB_PASSWORD_FILE)"
    password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    password=${password:0:16}
    [[ ${#password} -ge 12 ]] || die "could not make a random password"
    printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password" |
        as_root runuser -u firebird -- isql-fb -q -user SYSDBA "$FB_SECURITY_DB" >/dev/null ||
        die "could not set the SYSDBA password in $FB_SECURITY_DB"
    # shellcheck disable=SC2016 # the inner shell expands $1
    printf '# Password for firebird SYSDBA user (set by %s)\nISC_USER=sysdba\nISC_PASSWORD="%s"\n' \
        "$SCRIPT_NAME" "$password" |
        as_root sh -c 'umask 077 && cat >"$1.tmp" && mv -f "$1.tmp" "$1"' sh "$FB_PASSWORD_FILE"
}

# Sets FB_ADMIN_USER and FB_ADMIN_PASSWORD (shell variables, not exported) from the server's
# password file, making a password first when the file holds none.
fb_read_credentials() {
    local content=
    if as_root test -f "$FB_PASSWORD_FILE"; then
        content=$(as_root cat "$FB_PASSWORD_FILE")
    fi
    if [[ -z $(password_file_value ISC_PASSWORD "$content") ]]; then
        fb_set_admin_password
        content=$(as_root cat "$FB_PASSWORD_FILE")
    fi
    FB_ADMIN_USER=$(password_file_value ISC_USER "$content")
    FB_ADMIN_PASSWORD=$(password_file_value ISC_PASSWORD "$content")
    [[ -n $FB_ADMIN_USER ]] || FB_ADMIN_USER=SYSDBA
    [[ -n $FB_ADMIN_PASSWORD ]] || die "no SYSDBA password in $FB_PASSWORD_FILE"
}

fb_start_server() {
    local waited=0
    if fb_port_open; then
        log "Firebird server already answers on $FB_HOST:$FB_PORT"
        return
    fi
    as_root install -d -o firebird -g firebird -m 0770 "$FB_RUN_DIR"
    if fb_guard_running; then
        log "Firebird guardian running; waiting for its server"
    else
        log "starting the Firebird server"
        # The daemon must not inherit our output, or whoever reads it would wait for it forever.
        as_root runuser -u firebird -- /usr/sbin/fbguard -daemon -forever </dev/null >/dev/null 2>&1 ||
            die "fbguard failed to start"
        # shellcheck disable=SC2034
        FB_STARTED_HERE=1
    fi
    until fb_port_open; do
        if ((waited >= FB_START_TIMEOUT * 2)); then
            as_root tail -n 20 /var/log/firebird/firebird3.0.log >&2 || true
            die "the Firebird server did not answer on $FB_HOST:$FB_PORT within ${FB_START_TIMEOUT}s"
        fi
        sleep 0.5
        waited=$((waited + 1))
    done
    log "Firebird server answers on $FB_HOST:$FB_PORT"
}

# configure_and_build DIR ON|OFF [TARGET...]: configures DIR for this checkout (VRN_SANITIZE from
# the second argument, warnings as errors when VRN_WERROR=ON) and builds the targets given, or
# everything.
configure_and_build() {
    local dir=$1 sanitize_opt=$2 cache="$1/CMakeCache.txt" home generator
    local targets=("${@:3}")
    # A build folder configured from another checkout or with another generator cannot be reused.
    if [[ -f $cache ]]; then
        home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
        generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
        if [[ $home != "$ROOT" || $generator != Ninja ]]; then
            log "discarding $dir (configured for $home with $generator)"
            rm -rf -- "$dir"
        fi
    fi
    log "configuring $dir"
    cmake -G Ninja -S . -B "$dir" -DVRN_SANITIZE="$sanitize_opt" -DVRN_WERROR="${VRN_WERROR:-OFF}"
    if ((${#targets[@]} == 0)); then
        log "building $dir"
        cmake --build "$dir" -j "$JOBS"
    else
        log "building $dir: ${targets[*]}"
        cmake --build "$dir" -j "$JOBS" --target "${targets[@]}"
    fi
}
