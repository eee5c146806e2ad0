# bash completion for qalvoren-check                       -*- shell-script -*-
#
# A new option goes into _qalvoren_check_options, and, when it takes a
# value, into the case in _qalvoren_check_values.

_qalvoren_check_options='--format --encoding --color --colour -q --quiet -l
  --files-with-hits -c --count --category --exclude-category --allow
  --allow-phrase --terms --no-builtin --fail-on --test-terms --label
  --files-from -0 --null --per-line -j --jobs -V --version --help -h'

# Prints the values offered after option $1; returns 1 when $1 takes no
# value.
_qalvoren_check_values() {
  case $1 in
    --format) echo 'report json lines' ;;
    --color | --colour) echo 'auto always never' ;;
    --category | --exclude-category)
      echo '1 2 3 4 5 6 7 Uncivil SuspectedDeceptive UrgesBuying General
        Discriminatory CosmeticsClaims GeneralGoodsBanned'
      ;;
    --allow-phrase | --label) echo '' ;;
    --encoding) echo 'auto gbk utf-8 utf-16' ;;
    --fail-on) echo 'error warning info' ;;
    -j | --jobs) echo '1 2 4 8 16' ;;
    *) return 1 ;;
  esac
}

_qalvoren_check() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local values
  COMPREPLY=()
  # --option=value: bash splits it at "=" (COMP_WORDBREAKS) into three
  # words, or leaves it whole.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    values=$(_qalvoren_check_values "${cur%%=*}") || return 0
    mapfile -t COMPREPLY < <(compgen -W "$values" -- "${cur#*=}")
    return 0
  fi
  if values=$(_qalvoren_check_values "$prev"); then
    mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_qalvoren_check_options" -- "$cur")
    return 0
  fi
  # Files: left to readline's own filename completion (-o default).
  return 0
}

complete -o default -o bashdefault -F _qalvoren_check qalvoren-check
