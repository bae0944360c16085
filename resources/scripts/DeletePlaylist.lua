--#include answers.lua
-- removes a playlist of the device, its tracks staying on the device.
function deleteplaylist(device, playlist)
    return changed(function() app("itunes"):removeplaylist(device, playlist) end)
end
