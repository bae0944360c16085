#!/usr/bin/env bash
# The device that fills up, with songs whose tags are long (see j7_faults_nospace.sh).
# j7_faults_nospace_longtags.sh BIN_DIR OUT_DIR
VELMORA_LONG_TAGS=1 exec "$(dirname "$0")/j7_faults_nospace.sh" "$@"
