// CGamePlayerSetup: the set-up record a game player is made from, copied whole into the player. It is the game
// set-up's participant slot (GameSetupSlot): the front end fills the slots of the race's local players and
// computer opponents, and the player manager makes the records of the players it creates itself (network
// players, cops, trailers, split halves, test players).
//
//   field            slot member       meaning
//   kind             type              1 local human, 2 remote human, 3 AI racer, 4 cop, 5 passive
//   name             name              the player's (wide) name
//   display name     shortName         the name shown for kinds 3 to 5
//   narrow name      narrowName        the name in 8-bit characters
//   number           playerNumber      1-based; the key by which the race and the profile address it
//   pad index        localOrder        the input device slot of a local human (0 for generated players)
//   vehicle name     car               the vehicle's folder under the vehicles root
//   paint job        paintJob
//   wheel set        wheel
//   driver           driver            the driver set-up text handed to the vehicle after the race set-up
//   spawn placement  spawnPosition, spawnDirection   cops only: where the cop spawner placed it
#pragma once

#include "game/core/settings/GameSetupData.h"
#include "game/vehicles/car/IVehicleOwner.h"

using CGamePlayerSetup = GameSetupSlot;
