--#include answers.lua
-- takes a track out of a playlist of the device; out of a category, off the device.
function deletemusic(device, playlist, track)
    return changed(function() app("itunes"):removetrack(device, playlist, track) end)
end
