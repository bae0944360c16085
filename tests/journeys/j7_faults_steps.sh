# Steps shared by the fault journeys, sourced after lib.sh.

# The track files on the volume, relative to it as the database names them, sorted.
volume_files() { (cd "$volume" && find iPod_Control/Music -type f | sed 's|^|/|' | sort); }

# Unplugging: the device's volume moved out of the volumes folder; plugging: moved back.
unplug() { mkdir -p "$scratch/away" && mv "$volume" "$scratch/away/"; }
plug() { mv "$scratch/away/$(basename "$volume")" "$VELMORA_VOLUMES/"; }
