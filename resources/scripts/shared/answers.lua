-- the answers the callers read: "0" for a change that went through (the reason otherwise),
-- a record whose "fileid" is the new id, or "nil" when the addition was refused.
local function changed(change)
    local ok, err = pcall(change)
    return ok and "0" or tostring(err)
end

local function added(addition)
    local ok, id = pcall(addition)
    if not ok or id == nil then return {fileid = "nil", categoryid = "nil"} end
    return {fileid = id, categoryid = id}
end
