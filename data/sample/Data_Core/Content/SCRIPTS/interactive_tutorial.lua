-- The interactive tutorial's lesson module ("interactive_tutorial"), required in the menus' state at every
-- race start. Its lessons are taught inside a race: the race's HUD calls update once a frame while the
-- tutorial runs ("interactive_tutorial_active": always in a race the profile's tutorial button starts,
-- and in a career race while the player has a lesson left). Each lesson is a list of steps; a step is done
-- when its test, handed the race's tutorial manager ("interactive_tutorial_manager"), answers true. The
-- player's progress lives in the profile, through the manager: "next_sequence_lesson" counts from 1 and is
-- -1 once every lesson is learnt.
module("interactive_tutorial", package.seeall)

-- The gameplay event codes the manager publishes with the race's HUD; these numbers when it has not yet.
local function event_code(name, code)
    local codes = interactive_tutorial_gamplay_event_type
    return codes and codes[name] or code
end

-- The first lesson's one step: drive the car through the race's first checkpoint.
local function passed_checkpoint(manager)
    return manager:has_gameplay_event_happened(event_code("pass_checkpoint", 6)) ~= false
end

-- The lessons taught one after another, in their order.
sequence_lessons = {
    {name = "TUTORIAL_DRIVING", steps = {{text = "TUTORIAL_DRIVE_THROUGH_CHECKPOINT", done = passed_checkpoint}}},
}
-- The lessons learnt in any order: none yet.
concurrency_lessons = {}

function get_initialising_data()
    return {number_of_sequence_lessons = #sequence_lessons, number_of_concurrency_lessons = #concurrency_lessons}
end

-- What this race's tutorial is teaching: the lesson and its step (nil before the first update).
local lesson, step

local function log(text)
    if interface ~= nil then interface:write_session_log(text) end
end

-- Whether this race is the tutorial's own (the menus return to the tutorial after it).
local function tutorial_race()
    return properties ~= nil and properties.menu_return == "interactive_tutorial"
end

local function begin_step(manager)
    -- Only what the player does from the step's start on counts.
    manager:empty_gameplay_events()
    log(string.format("Tutorial: lesson %d step %d: %s", lesson, step, sequence_lessons[lesson].steps[step].text))
end

-- What the HUD shows while a step is taught: the text keys of the lesson's name and of the step's
-- instruction; nil while nothing is taught (before the first update, and once every lesson is taught).
function shown_text()
    local taught = lesson and sequence_lessons[lesson]
    local current = taught and step and taught.steps[step]
    if not current then return nil end
    return taught.name, current.text
end

-- A race starts: nothing is being taught yet.
function begin()
    lesson, step = nil, nil
end

-- The tutorial is over for this race: its own race ends and the menus come back; a career race goes on.
local function finish(manager)
    manager:tutorial_complete()
    manager:set_active(false)
    log("Tutorial: every lesson taught")
    if tutorial_race() and Race ~= nil then Race:End() end
end

-- Once a frame while the tutorial runs.
function update(manager)
    if manager == nil then return end
    if lesson == nil then
        lesson = manager:get_current_sequence_lesson()
        -- A profile that never stored its progress is at the first lesson.
        if lesson == 0 then lesson = 1 end
        if lesson < 1 or lesson > #sequence_lessons then
            -- Every lesson learnt: a player who asks for the tutorial again is taught it from the start.
            if not tutorial_race() then return finish(manager) end
            manager:reset()
            lesson = 1
        end
        step = 1
        begin_step(manager)
    end
    local steps = sequence_lessons[lesson].steps
    if not steps[step].done(manager) then return end
    log(string.format("Tutorial: lesson %d step %d done", lesson, step))
    if step < #steps then
        step = step + 1
        return begin_step(manager)
    end
    -- The lesson is learnt: the profile's next lesson moves on (-1 after the last).
    manager:learn_sequence_lesson(lesson + 1)
    if lesson < #sequence_lessons then
        lesson, step = lesson + 1, 1
        return begin_step(manager)
    end
    lesson = #sequence_lessons + 1
    finish(manager)
end
