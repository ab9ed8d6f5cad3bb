#!/usr/bin/env bash
# parvex-cli's bash completion, loaded into a plain bash and driven as bash drives it:
#   completion_test.sh COMPLETION_SCRIPT
set -euo pipefail
export LC_ALL=C

script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=/dev/null
source "$script"
read -r -a registration < <(complete -p parvex-cli)
function=''
for ((i = 0; i < ${#registration[@]}; i++)); do
    [[ ${registration[i]} == -F ]] && function=${registration[i + 1]}
done
[[ -n $function ]] || {
    echo "FAIL: the script registers no completion function for parvex-cli" >&2
    exit 1
}

failures=0
# Completes the last of the words given (the first is the program) and prints the candidates,
# sorted, on one line; anything the completion writes to standard error fails the case.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
        2>"$work/stderr"
    if [[ -s $work/stderr ]]; then
        echo "stderr: $(cat "$work/stderr")"
    fi
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
}

expect() {
    local expected=$1 actual
    shift
    actual=$(complete_words "$@")
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: '$*|' offers '$actual', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

get_options='--ca-file --data-dir --help --insecure --json --lang --limit-rate --password --password-file --retries --select --to --version -h'
global_options='--ca-file --data-dir --help --insecure --lang --version -h'

# Commands, and the options each command takes.
expect 'get' parvex-cli g
expect 'get list pause remove resume status' parvex-cli ''
expect 'status' parvex-cli --data-dir status s # "status" is --data-dir's value
expect "$global_options" parvex-cli -
expect '--lang --limit-rate' parvex-cli get --l
expect "$get_options" parvex-cli get LINK -
expect '--password --password-file' parvex-cli list --pass
expect '--json' parvex-cli status --j
expect '--retries' parvex-cli resume --json --r
expect '--limit-rate' parvex-cli resume --li
expect '' parvex-cli status --to
expect '' parvex-cli pause --json
expect "$global_options" parvex-cli remove -

# Option values.
expect 'cn en' parvex-cli --lang ''
expect 'cn' parvex-cli get --lang c
expect '-' parvex-cli get LINK --password ''
expect '' parvex-cli get LINK --select ''
expect '' parvex-cli get LINK --retries ''
expect '' parvex-cli get LINK --limit-rate ''
# A link is never completed, even split at its ':' as bash splits words.
expect '' parvex-cli get ''
expect '' parvex-cli list https : //share.example.com/link/view/x ''

# Files and folders, relative to the current folder.
mkdir -p "$work/here/folder one" "$work/here/other"
touch "$work/here/ca.pem" "$work/here/password.txt"
cd "$work/here"
expect 'folder one other' parvex-cli get LINK --to ''
expect 'folder one' parvex-cli --data-dir f
expect 'ca.pem folder one other password.txt' parvex-cli --ca-file ''
expect 'password.txt' parvex-cli get LINK --password-file p

# Task ids from `status --json`, through a stand-in program that records its arguments. Only
# "id" members of 32 upper-case hexadecimal digits count; the program's own errors stay hidden.
id1=0123456789ABCDEF0123456789ABCDEF
id2=FEDCBA9876543210FEDCBA9876543210
cat >"$work/fake-cli" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/calls"
echo "cannot read the task databases" >&2
[[ "\$*" == *--data-dir* ]] || exit 1
echo '{"id":"$id1","name":"a.bin","state":"Running"}'
echo '{"name":"x \\"id\\": \\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\\"", "id" : "$id2"}'
echo '{"id":"0123456789abcdef0123456789abcdef"}'
echo 'not JSON at all'
exit 1
EOF
chmod +x "$work/fake-cli"
fake=$work/fake-cli
expect "$id1 $id2" "$fake" --data-dir "$work/data" resume ''
expect "$id2" "$fake" resume --data-dir "$work/data" "$id1" F
expect "$id1 $id2" "$fake" --data-dir "$work/data" pause ''
expect '' "$fake" --data-dir "$work/data" remove "$id1" ''
expect '' "$fake" resume '' # the stand-in fails without a data folder: nothing, silently
expect '' "$work/missing-cli" resume ''
if ! grep -qx -- "status --json --data-dir $work/data" "$work/calls"; then
    echo "FAIL: task ids were not read with status --json in the data folder named:" >&2
    cat "$work/calls" >&2
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    exit 1
fi
echo "completion: every case passed"
