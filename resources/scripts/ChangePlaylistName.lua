--#include answers.lua
-- renames a playlist of the device; "0" when done, the reason otherwise.
function changeplaylistname(device, playlist, name)
    return changed(function() app("itunes"):renameplaylist(device, playlist, name) end)
end
