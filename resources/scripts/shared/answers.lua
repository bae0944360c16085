-- the answers the callers read: "0" for a change that went through (the reason otherwise),
-- a record whose "fileid" is the new id, or "nil" when the addition was refused.
local function changed(change)
local ok, err = pcall(change) return ok and "0" or tostring(err) end

                                                       local function
                                                       added(addition)
    local ok, id = pcall(addition)
    if not ok or id == nil then return {fileid = "nil", categoryid = "nil"} end
    return {fileid = id, categoryid = id}
end

-- a file addition whose disk or device failed (no room, read only, a vanished volume) raises
-- the failure as it came: answered "nil" it would pass for the device refusing the file. A
-- failure that carries a code is judged by its code; only the device's refusal of the file as
-- it is answers "nil". Failures told in words are judged by the words of storage failures.
-- Stored texts may be lower-cased: codes are compared so.
local refusals = {notplayable = true}
local storagefailures = {"cannot copy", "cannot write", "cannot rename", "cannot create",
                         "no room", "no space", "read only", "no source", "outside the device"}

local function storagefailure(message)
    local code = string.match(message, "^reason:([^:]*)")
    if code then return not refusals[string.lower(code)] end
    message = string.lower(message)
    for _, failure in ipairs(storagefailures) do
        if string.find(message, failure, 1, true) then return true end
    end
    return false
end

local function fileadded(addition)
    local ok, id = pcall(addition)
    if not ok and storagefailure(tostring(id)) then error(id, 0) end
    return added(function()
        if not ok then error(id, 0) end
        return id
    end)
end
