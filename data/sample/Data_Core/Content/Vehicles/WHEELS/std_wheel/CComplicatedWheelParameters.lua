-- The standard wheels' parameters, run against each wheel's parameter object when the car's wheels load:
-- the punctured tyre's stages by how far it has gone down (percent), each a lump of this folder. A tyre
-- that is whole shows "TYRE"; half deflated it sags, and flat it squashes out at the bottom.
CComplicatedWheelParameters:Add_PuncturedStage( 0, 'TYRE' )
CComplicatedWheelParameters:Add_PuncturedStage( 50, 'TYRE_PUNCTURED50' )
CComplicatedWheelParameters:Add_PuncturedStage( 100, 'TYRE_PUNCTURED100' )
-- The tread that lays the skid marks is narrower than the tyre across its bulging walls (0.25).
CComplicatedWheelParameters:Set_SkidMarkWidth( 0.2 )
