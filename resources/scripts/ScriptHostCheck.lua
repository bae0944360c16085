-- a check of the script road: packed at build time, loaded by key and called by the tests.
-- like every stored script it keeps working when the whole text is lower-cased.

-- answers its parameters as one list.
function echo(...)
    return {...}
end

-- answers the sum of a list of numbers and how many there were.
function total(numbers)
    local sum = 0
    for _, n in ipairs(numbers) do
        sum = sum + n
    end
    return {sum = sum, count = #numbers}
end

-- answers a record's user field names, sorted and joined, and one field read by name.
function describe(record, field)
    local names = {}
    for name in pairs(record) do
        names[#names + 1] = tostring(name)
    end
    table.sort(names)
    return {names = table.concat(names, ","), value = record[field]}
end

-- fails with the given message as the script error.
function fail(message)
    error(message, 0)
end
