# Bash completion for rangestats: its options, and after -a or --all the
# names of files. Installed as share/bash-completion/completions/rangestats.

_rangestats() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} word all='' options_ended=''
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            --) options_ended=1 ;;
            --a | --al | --all) all=1 ;;
            # Letters joined (-at, -ta), up to a -d or -f, whose value follows.
            -[!-0-9]*) [[ ${word%%[df]*} == *a* ]] && all=1 ;;
        esac
    done
    COMPREPLY=()
    case $prev in
        -d | --del*)  # a delimiter: one of its names
            mapfile -t COMPREPLY < <(compgen -W 'tab comma semicolon pipe space' -- "$cur")
            return ;;
        -f | --fi*) return ;;  # columns
    esac
    if [[ -z $options_ended && $cur == -* && $cur != -[0-9]* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--all --keep-going --free-form --from-csv --from-tsv --delimiter
            --fields --unnamed-columns --mid-file --line-number --table --csv --no-header --debug --progress
            --no-progress --help --version
            -a -k -n -d -f -H -t -h -V' -- "$cur")
    elif [[ -n $all ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _rangestats rangestats
