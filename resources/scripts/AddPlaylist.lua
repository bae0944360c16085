--#include answers.lua
-- makes a playlist on the device; its id answers as both the file and the category id.
function addplaylist(device, name)
    return added(function() return app("itunes"):addplaylist(device, name) end)
end
