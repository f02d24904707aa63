-- Game-wide tuning: gravity, collisions, repair, awards and wheel damage.
CGameParameters:Set_DefaultGlobalGravity( 15 )

-- Falling damage per difficulty level (0 easy, 1 normal, 2 hard).
CGameParameters:Add_Collision_HumanFallingThreshold( 0, 14 )
CGameParameters:Add_Collision_HumanFallingThreshold( 1, 12 )
CGameParameters:Add_Collision_HumanFallingThreshold( 2, 10 )
CGameParameters:Add_Collision_HumanFallingMultiplier( 0, 0.05 )
CGameParameters:Add_Collision_HumanFallingMultiplier( 1, 0.08 )
CGameParameters:Add_Collision_HumanFallingMultiplier( 2, 0.1 )
CGameParameters:Add_Collision_HumanFallingMaxMultiplier( 0, 2 )
CGameParameters:Add_Collision_HumanFallingMaxMultiplier( 1, 2.5 )
CGameParameters:Add_Collision_HumanFallingMaxMultiplier( 2, 3 )
CGameParameters:Add_Collision_AIFallingThreshold( 1, 12 )
CGameParameters:Add_Collision_AIFallingMultiplier( 1, 0.08 )
CGameParameters:Add_Collision_AIFallingMaxMultiplier( 1, 2.5 )

CGameParameters:Set_Collision_OverallWeldStrengthFactor( 1 )
CGameParameters:Set_Collision_OverallResilianceFactor( 1 )
CGameParameters:Set_Collision_CulpritSpeedDifferentialThreshold( 4 )
CGameParameters:Set_Collision_CulpritMaxSpeedDifferential( 30 )
CGameParameters:Set_Collision_TimeBetweenChainedCollisions( 250 )
CGameParameters:Set_Collision_HealthLossThreshold( 0.02 )
-- Computer drivers' cars damage one another anywhere within the whole of a level of the player's car (the
-- arena's derby is fought among them), not only where the player's car is.
CGameParameters:Set_Collision_DistanceForAIInvulnerability( 1000 )

CGameParameters:Set_Bonus_HeadOn_Angle( 30 )
CGameParameters:Set_Bonus_TailRam_Angle( 30 )

CGameParameters:Set_RepairRate( 0.5 )
CGameParameters:Set_RepairDefenceWindow( 2000 )
CGameParameters:Set_HowManyTimesRepair( 5 )
CGameParameters:Add_Cost_WobbleRecovery( 1, 100 )
CGameParameters:Add_Award_EquivalentForce_DetachPart( 1, 20000 )
CGameParameters:Add_Award_EquivalentForce_SmashPart( 1, 5000 )

CGameParameters:Set_Physics_COM( 0, -0.05, 0 )
CGameParameters:Set_Health_CrushableFactor( 0.8 )

CGameParameters:Set_Damage_MaxCrushIterations_Ideal( 6 )
CGameParameters:Add_Damage_CrushMaterialToken( -1, 0.5 )
CGameParameters:Add_Damage_CrushMaterialToken( -2, 1.5 )
CGameParameters:Add_Damage_WeldWeaknessToken( -1, 0.25 )
CGameParameters:Set_Damage_CaterpillarTrack_Damaged_ThrowOut( 0.5, 1, 0.25 )
CGameParameters:Set_Trailer_DehitchKickoff_Z( -2 )
CGameParameters:Set_Concussion_MaxImpact( 10000 )

-- Pedestrians: named blood colours (the channels on the 0-1 scale), the splatter sheet and the helium effect.
CGameParameters:Add_Ped_BloodColour( "red", qvColour( 0.534, 0, 0, 1 ) )
CGameParameters:Add_Ped_BloodColour( "puffed_up", qvColour( 0.2, 0.6, 0.1, 1 ) )
CGameParameters:Add_Ped_BloodSkidColour( "red", qvColour( 0.4, 0, 0, 1 ) )
CGameParameters:Set_Ped_BloodSplatterTiling( qvV2( 4, 4 ) )
CGameParameters:Set_Ped_BloodSplatterTileCount( 16 )
CGameParameters:Set_Ped_BloodSplatTiling( qvV2( 4, 2 ) )
CGameParameters:Set_Ped_BloodSplatTileCount( 8 )
CGameParameters:Set_Ped_HeliumLift( 0.03 )
CGameParameters:Set_OilColour( qvColour( 0.05, 0.04, 0.02, 1 ) )
