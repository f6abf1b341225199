#!/usr/bin/env bash
# The server module's end-to-end session with libTovrelServer.so in the native Linux tovrel-host,
# and Windows game clients under wine64 talking to it (see anticheat_server_e2e.sh).
TOVREL_SERVER_PLATFORM=linux exec bash "$(dirname "$0")/anticheat_server_e2e.sh"
