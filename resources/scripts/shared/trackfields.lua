-- the ten fields of an edit or an addition as the service's record; the placeholder
-- "nil_just_for_recognise" leaves a field out.
local function fields(name, artist, album, genre, rating, year, show, description, season,
                      composer)
    local given = {name = name, artist = artist, album = album, genre = genre, rating = rating,
                   year = year, show = show, description = description, seasonnumber = season,
                   composer = composer}
    local out = {}
    for key, value in pairs(given) do
        if value ~= "nil_just_for_recognise" then
            if key == "rating" or key == "year" or key == "seasonnumber" then
                value = math.tointeger(tonumber(value))
            end
            out[key] = value
        end
    end
    return out
end
