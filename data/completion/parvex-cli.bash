# bash completion for parvex-cli                                   -*- shell-script -*-
# Self-contained: needs neither the bash-completion package's helpers nor a running program,
# except for task ids, which come from `parvex-cli status --json`.

# Ids of the unfinished tasks, one a line: the "id" member of each line of `status --json`.
# Quiet and bounded: a program that fails, hangs or prints something else offers nothing.
_parvex_cli_task_ids() {
    local program=$1 data_dir=$2 line count=0
    local -a args=(status --json)
    [[ -n $data_dir ]] && args+=(--data-dir "$data_dir")
    command -v -- "$program" >/dev/null 2>&1 || return 0
    while IFS= read -r line && ((count++ < 10000)); do
        if [[ $line =~ \"id\"[[:space:]]*:[[:space:]]*\"([0-9A-F]{32})\" ]]; then
            printf '%s\n' "${BASH_REMATCH[1]}"
        fi
    done < <(timeout 2 "$program" "${args[@]}" </dev/null 2>/dev/null)
}

# A word as typed on the line: a leading ~/ is the home folder.
_parvex_cli_home() {
    # shellcheck disable=SC2088 # the literal text typed, not an expansion
    if [[ $1 == "~/"* ]]; then
        printf '%s\n' "$HOME/${1#"~/"}"
    else
        printf '%s\n' "$1"
    fi
}

_parvex_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local value_options='--to --select --password --password-file --retries --limit-rate --data-dir --lang --ca-file'
    local global='--data-dir --lang --ca-file --insecure -h --help --version'

    # Options may stand anywhere: the first word that is neither an option nor an option's value
    # is the command, the words after it its operands.
    local i word command='' data_dir='' pending='' operands=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $pending ]]; then
            [[ $pending == --data-dir ]] && data_dir=$word
            pending=''
        elif [[ " $value_options " == *" $word "* ]]; then
            pending=$word
        elif [[ $word == -* ]]; then
            :
        elif [[ -z $command ]]; then
            command=$word
        else
            ((operands++))
        fi
    done
    data_dir=$(_parvex_cli_home "$data_dir")

    COMPREPLY=()
    case $pending in
    --lang)
        mapfile -t COMPREPLY < <(compgen -W 'en cn' -- "$cur")
        return 0
        ;;
    --password-file | --ca-file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    --to | --data-dir)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
        ;;
    --password)
        # "-": read it from standard input.
        mapfile -t COMPREPLY < <(compgen -W '-' -- "$cur")
        return 0
        ;;
    ?*)
        # --select PATH inside the link, --retries N, --limit-rate RATE: nothing to offer.
        return 0
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options=$global
        case $command in
        list) options+=' --password-file --password --json' ;;
        get) options+=' --to --select --password-file --password --retries --limit-rate --json' ;;
        status) options+=' --json' ;;
        resume) options+=' --retries --limit-rate --json' ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return 0
    fi

    case $command in
    '')
        mapfile -t COMPREPLY < <(compgen -W 'list get status resume pause remove' -- "$cur")
        ;;
    resume | pause | remove)
        # resume takes any number of ids, pause and remove one.
        if [[ $command == resume ]] || ((operands == 0)); then
            local ids
            ids=$(_parvex_cli_task_ids "$(_parvex_cli_home "${COMP_WORDS[0]}")" "$data_dir")
            mapfile -t COMPREPLY < <(compgen -W "$ids" -- "$cur")
        fi
        ;;
    esac
    # list and get take a LINK: nothing to offer.
    return 0
}

complete -F _parvex_cli parvex-cli
