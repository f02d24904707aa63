// The two blood materials every ped shares: the smear left by a dragged body and the splat laid where a
// ped is hit. Each is made on its first use from its image and kept for the life of the process.
//
// Threads: the thread that runs the race update.
#pragma once

namespace QV {
class Material;
}

// "Blood smear" from the image "blood_smear"; null when no material can be made.
QV::Material* PedBlood_GetSmearMaterial();
// "Blood splat" from the image "blood_splat"; null when no material can be made.
QV::Material* PedBlood_GetSplatMaterial();
