--#include answers.lua
-- adds the probe file to the device: it is refused unless the device is managed by hand.
function syncdevice(device, path)
    return added(function() return app("itunes"):addfile(device, "", path) end)
end

-- takes the probe track off the device again.
function syncdelete(device, track)
    local it = app("itunes")
    return changed(function()
        it:removetrack(device, it:libraryplaylists(device)[1].persistentid, track)
    end)
end
