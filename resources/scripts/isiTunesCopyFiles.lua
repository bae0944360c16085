--#include answers.lua
-- adds the file to the library; where the new track's file lies tells the copy preference.
function isitunescopyfiles(path)
    local it = app("itunes")
    local library = it:libraryid()
    return added(function() return it:addfile(library, "", path) end)
end
