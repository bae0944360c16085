--#include answers.lua
--#include trackfields.lua

-- edits a track of the device; "0" when done, the reason otherwise.
function changemusicmsg(device, playlist, track, ...)
    local given = table.pack(...)
    return changed(function()
        app("itunes"):modifytrack(device, track, fields(table.unpack(given, 1, given.n)))
    end)
end
