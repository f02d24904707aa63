-- Slick stunts: when a car's spin or corkscrew through the air earns a bonus. The spin and corkscrew
-- thresholds are multiples of the body's base rates (3100 about x, 3500 about y, 1000 about z); times are in
-- seconds, UpsideDowniness in degrees (the car counts as inverted when its up axis points lower than that).
CSlickStuntParameters:Set_Spin_X( 1.5 )
CSlickStuntParameters:Set_Spin_Y( 1.5 )
CSlickStuntParameters:Set_Spin_Z( 2 )
CSlickStuntParameters:Set_Gap( 3 )
CSlickStuntParameters:Set_Corkscrew_X( 1 )
CSlickStuntParameters:Set_Corkscrew_Z( 1 )
CSlickStuntParameters:Set_Corkscrew_WheelTime( 0.5 )
CSlickStuntParameters:Set_Corkscrew_WildTime( 0.5 )
CSlickStuntParameters:Set_Corkscrew_PauseTime( 1 )
CSlickStuntParameters:Set_UpsideDowniness( -30 )
CSlickStuntParameters:Set_MinStuntDuration( 1 )
CSlickStuntParameters:Set_MomentFactor( 1 )
