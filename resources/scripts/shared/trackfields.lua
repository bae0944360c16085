-- a cleared number field stores 0; any other text that is no whole number refuses the change,
-- which would otherwise be answered as done with nothing stored.
local function wholenumber(key, value)
    if value == nil or value == "" then return 0 end
    local n = math.tointeger(tonumber(value))
    if n == nil then
        error("\"" .. tostring(value) .. "\" is not a whole number for the " .. key, 0)
    end
    return n
end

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
                value = wholenumber(key, value)
            end
            out[key] = value
        end
    end
    return out
end
