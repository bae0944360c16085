--#include answers.lua
-- adds a file to the library under the given name.
function itunesaddfiletolibrary(path, name)
    local it = app("itunes")
    local library = it:libraryid()
    return fileadded(function() return it:addfile(library, "", path, {name = name}) end)
end
