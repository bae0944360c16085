--#include answers.lua
--#include trackfields.lua

-- edits a track of the device; "0" when done, the reason otherwise.
function changemusicmsg(device, playlist, track, ...)
    local changes = fields(...)
    return changed(function() app("itunes"):modifytrack(device, track, changes) end)
end
