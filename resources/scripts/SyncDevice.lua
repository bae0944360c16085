--#include answers.lua
-- answers, as an addition would, whether the device takes files added by hand. nothing is
-- added: a check must not write the device's database, and a failure of another kind (no room,
-- no music folders) is for the transfer to report, not a question of manual management.
function syncdevice(device, path)
    return added(function()
        if app("itunes"):managedbyhand(device) then return device end
        return nil
    end)
end

-- the check added nothing, so there is nothing to take off.
function syncdelete(device, track)
    return "0"
end
