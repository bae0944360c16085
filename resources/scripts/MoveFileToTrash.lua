--#include answers.lua
-- moves a file the library no longer holds to the trash.
function movefiletotrash(path)
    return changed(function() app("system events"):movetotrash(path) end)
end
