#!/bin/sh
# What help2man reads to write qz-flash's manual: the program's own --help, then each
# command's --help in a section of its own (help2man's "*Section*" lines), and the exit
# statuses once, at the end. So the manual says what the program says, whenever it is built.
#
#   QZ_FLASH=build/qz-flash packaging/man/qz_flash_help.sh --help | --version
set -eu
program=${QZ_FLASH:?the qz-flash to describe}
if [ "${1:-}" = --version ]; then
    exec "$program" --version
fi

# A command's help without its footer, the exit-status table every command repeats.
without_footer() {
    sed '/^Exit status:$/,$d'
}

"$program" --help | without_footer | sed 's/^Subcommands:$/*Commands*/'
for command in $("$program" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
    help=$("$program" "$command" --help | without_footer)
    # Its usage, its description, then its arguments and options.
    printf '*qz-flash %s*\n' "$command"
    printf '%s\n' "$help" | sed -n "2s/^Usage: $command /qz-flash $command /p"
    printf '\n'
    printf '%s\n' "$help" | sed -n 1p
    printf '%s\n' "$help" | sed -e 1,2d -e '/^Options:$/d' -e '/^Positionals:$/d'
done
printf '*Exit status*\n'
"$program" --help | sed -n '/^Exit status:$/,${/^Exit status:$/d;p}'
