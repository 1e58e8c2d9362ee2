# bash completion for taluncipher-cli
_taluncipher_cli() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="status raw encrypt-message decrypt-message encrypt-file decrypt-file
                    notepad group backup duplicate device --help --version"

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    fi
    case $prev in
        --mode) mapfile -t COMPREPLY < <(compgen -W "ds tt gr" -- "$cur"); return ;;
        --group | --text) return ;;
    esac
    local command=${COMP_WORDS[1]} words=""
    case $command in
        encrypt-message | decrypt-message) words="--mode --group --text" ;;
        encrypt-file) words="--mode --group --fast" ;;
        decrypt-file) words="--mode --group" ;;
        raw) words="--no-connect" ;;
        notepad) ((COMP_CWORD == 2)) && words="show export import clear" ||
            case ${COMP_WORDS[2]} in
                show) words="--reveal" ;;
                clear) words="--yes" ;;
            esac ;;
        group) ((COMP_CWORD == 2)) && words="list create rename passphrase delete request invite accept" ;;
        backup) ((COMP_CWORD == 2)) && words="request create restore" || words="--yes" ;;
        device) ((COMP_CWORD == 2)) && words="clean new-ds-key" || words="--yes" ;;
    esac
    case $command in
        encrypt-file | decrypt-file | notepad | backup)
            if [[ $cur != -* ]] && ! [[ $command == notepad && $COMP_CWORD == 2 ]] &&
                ! [[ $command == backup && $COMP_CWORD == 2 ]]; then
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                compopt -o filenames 2>/dev/null
                [[ -n $words ]] && mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "$words" -- "$cur")
                return
            fi ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _taluncipher_cli taluncipher-cli
