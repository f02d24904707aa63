-- The action replay: ring size, rewind and jump speeds, single-frame stepping while a key is held.
CActionReplayConfig:Set_BufferSizeMB( 16 )
CActionReplayConfig:Set_FastRate( 4 )
CActionReplayConfig:Set_GotoFastRate( 8 )
CActionReplayConfig:Set_MaxDistanceForMousePickCamera( 100 )
CActionReplayConfig:Set_FrameSpeedChangeCount( 1 )
CActionReplayConfig:Add_FrameMovementFrameRates( 0.5 )
CActionReplayConfig:Add_FrameMovementFrameRates( 0.25 )
CActionReplayConfig:Add_FrameMovementFrameRates( 0.1 )
