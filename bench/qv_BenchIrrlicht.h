#pragma once
// Irrlicht 1.8 as a benchmark peer, behind plain functions: its headers do not compile as C++20, so its
// side is built on its own as C++17 (bench/qv_BenchIrrlicht.cpp) and the benchmarks call these.
#include <cstdint>

namespace qv_bench_irrlicht {

// A null-driver scene: a camera at the origin looking along +Z and a particle system node 50 units in
// front of it holding `particles` particles of size 1, emitted before any timing.
struct Scene;
Scene* MakeScene(std::uint32_t particles);
// One frame of the node alone: the camera's transforms set, the billboards built and drawn.
void DrawFrame(Scene* scene);
// The triangles the driver drew in the last frame.
std::uint32_t TrianglesDrawn(const Scene* scene);
void FreeScene(Scene* scene);

// Particle arrays moved by Irrlicht's gravity affector and its particle system's position step.
struct Particles;
Particles* MakeParticles(int systems, std::uint32_t count, float gravityY);
void Step(Particles* particles, std::uint32_t nowMs, float stepMs);
// Whether every particle moves down and is below its start height.
bool AllFell(const Particles* particles);
void FreeParticles(Particles* particles);

}  // namespace qv_bench_irrlicht
