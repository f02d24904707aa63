-- The interactive tutorial's lesson module ("interactive_tutorial"), required in the menus' state at every
-- race start. The sample teaches nothing in a race yet: it declares no sequence and no concurrency
-- lessons, so the tutorial never starts and a player's progress stays as it is.
module("interactive_tutorial", package.seeall)

function get_initialising_data()
    return {number_of_sequence_lessons = 0, number_of_concurrency_lessons = 0}
end
