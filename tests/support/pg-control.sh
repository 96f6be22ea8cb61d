#!/usr/bin/env bash
# Starts, stops or restarts the PostgreSQL server of the tests (start_test_postgres in scripts/lib.sh), for a test
# that looks at what happens when the server goes away or comes back:
#   pg-control.sh start          starts it again, on its port and with its data; returns once it accepts connections
#                                (at once when it runs)
#   pg-control.sh stop [MODE]    stops it and returns once it is gone; MODE: fast (the default) ends the open
#                                sessions, immediate stops it as in a crash, smart waits until they end
#   pg-control.sh restart        stop fast, then start
# It finds the server through CLMIS_TEST_PG_DIR and CLMIS_TEST_PG_BIN and runs pg_ctl as the user the server runs as
# (through runuser when called as root). Exit code 0 when done; 1 when pg_ctl fails, with the end of the server's
# log on standard error; 2 for a wrong call or when no server is named.
# The server is the one of the whole test run: a test that stops it must not run beside the others.
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
test_postgres_ctl "$@"
