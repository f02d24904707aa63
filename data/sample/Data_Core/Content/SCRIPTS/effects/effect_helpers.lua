-- Helpers of the effect definition scripts: the fields of a pipeline-state word that technique keys
-- hash, and the loop that makes one technique per permutation. It registers no effect.
local helpers = {}

local function field(word, shift, size)
    return math.floor(word / 2 ^ shift) % size
end

-- The eight fields of a pipeline-state word, in the order the keys hash them.
function helpers.state_fields(word)
    return {
        field(word, 0, 4) + field(word, 2, 4),
        field(word, 7, 4),
        field(word, 11, 4),
        field(word, 13, 16),
        field(word, 4, 8),
        field(word, 17, 2),
        field(word, 9, 4),
        word >= 2 ^ 24 and 1 or 0,
    }
end

-- One technique named name for every word and every list of permutation bytes (none when no lists are
-- given), each with the same passes.
function helpers.permutations(name, words, byte_lists, passes)
    local techniques = {}
    for _, word in ipairs(words) do
        for _, bytes in ipairs(byte_lists or { {} }) do
            local params = { name, helpers.state_fields(word) }
            for _, byte in ipairs(bytes) do
                params[#params + 1] = byte
            end
            techniques[#techniques + 1] = { name = name, hash_params = params, passes = passes }
        end
    end
    return techniques
end

-- The techniques of several permutation lists in one list.
function helpers.join(...)
    local all = {}
    for _, list in ipairs({ ... }) do
        for _, technique in ipairs(list) do
            all[#all + 1] = technique
        end
    end
    return all
end

return helpers
