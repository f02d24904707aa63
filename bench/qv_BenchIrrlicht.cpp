// Irrlicht's side of bench_particle_kernels (see qv_BenchIrrlicht.h), built as C++17.
#include "bench/qv_BenchIrrlicht.h"

#include <irrlicht/irrlicht.h>

#include <vector>

namespace qv_bench_irrlicht {

// Sets up two Irrlicht fixtures on null devices and drives their work by direct calls rather than
// through the scene manager's own draw pass. MakeScene does all the emitting up front, so
// DrawFrame renders an unchanging set and TrianglesDrawn reads the count that frame left.
// MakeParticles fills plain arrays that belong to no node; Step turns and moves them, and AllFell
// compares them with their start. Each fixture owns its device and ends in its own Free function.
struct Scene {
    irr::IrrlichtDevice* device = nullptr;
    irr::video::IVideoDriver* driver = nullptr;
    irr::scene::ICameraSceneNode* camera = nullptr;
    irr::scene::IParticleSystemSceneNode* system = nullptr;
};

Scene* MakeScene(std::uint32_t particles) {
    auto* s = new Scene();
    s->device = irr::createDevice(irr::video::EDT_NULL);
    s->driver = s->device->getVideoDriver();
    irr::scene::ISceneManager* manager = s->device->getSceneManager();
    s->camera = manager->addCameraSceneNode(nullptr, irr::core::vector3df(0, 0, 0), irr::core::vector3df(0, 0, 1));
    s->system = manager->addParticleSystemSceneNode(false);
    const irr::video::SColor colour(128, 255, 128, 64);
    irr::scene::IParticleEmitter* emitter =
        s->system->createPointEmitter(irr::core::vector3df(0, 0, 0), particles, particles, colour, colour, 100000000,
                                      100000000, 0, irr::core::dimension2df(1, 1), irr::core::dimension2df(1, 1));
    s->system->setEmitter(emitter);
    emitter->drop();
    s->system->setPosition(irr::core::vector3df(0, 0, 50));
    // The point emitter gives at most one particle per step: steps 2 ms apart at `particles` a second
    // (one every 1000 / particles ms) until all are made, then no emitter.
    std::uint32_t now = 1;
    s->system->doParticleSystem(now);
    // With 1000 particles one is due every 1 ms, so each 2 ms step yields one. The clock ends at
    // 2001 ms, far inside the 100000000 ms lifetime, so none expires.
    for (std::uint32_t i = 0; i < particles; ++i) s->system->doParticleSystem(now += 2);
    s->system->setEmitter(nullptr);
    manager->setActiveCamera(s->camera);
    // The camera's matrices are worked out here once; DrawFrame's camera render only hands them to
    // the driver.
    s->camera->OnAnimate(1001);
    s->camera->OnRegisterSceneNode();
    return s;
}

void DrawFrame(Scene* s) {
    s->driver->beginScene(false, false);
    s->camera->render();
    s->system->render();
    s->driver->endScene();
}

std::uint32_t TrianglesDrawn(const Scene* s) { return s->driver->getPrimitiveCountDrawn(0); }

void FreeScene(Scene* s) {
    // The device takes the driver, the manager and its nodes with it, so those pointers are not
    // dropped separately.
    s->device->drop();
    delete s;
}

struct Particles {
    irr::IrrlichtDevice* device = nullptr;
    irr::scene::IParticleAffector* gravity = nullptr;
    std::vector<std::vector<irr::scene::SParticle>> systems;
};

Particles* MakeParticles(int systems, std::uint32_t count, float gravityY) {
    auto* p = new Particles();
    p->device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::IParticleSystemSceneNode* node = p->device->getSceneManager()->addParticleSystemSceneNode(false);
    // The full pull at once (force lost over 1 ms), as the engine's constant force.
    p->gravity = node->createGravityAffector(irr::core::vector3df(0, gravityY, 0), 1);
    p->systems.assign(static_cast<std::size_t>(systems), std::vector<irr::scene::SParticle>(count));
    for (auto& particles : p->systems) {
        for (std::uint32_t i = 0; i < count; ++i) {
            irr::scene::SParticle& q = particles[i];
            // Rows of 32 at height 10, the height AllFell tests against: particle 70 starts at x
            // 6, z 2.
            q.pos = irr::core::vector3df(static_cast<float>(i % 32), 10.0f, static_cast<float>(i / 32));
            q.startVector = q.vector = irr::core::vector3df(0.1f, 0.0f, 0.0f);
            q.startTime = 0;
            q.endTime = 100000000;
        }
    }
    return p;
}

void Step(Particles* p, std::uint32_t nowMs, float stepMs) {
    for (auto& particles : p->systems) {
        // The affector derives the velocity from startTime and startVector rather than adding to
        // it, and runs first so that the move below uses the new velocity.
        p->gravity->affect(nowMs, particles.data(), static_cast<irr::u32>(particles.size()));
        for (irr::scene::SParticle& q : particles) q.pos += q.vector * stepMs;  // the system's own step
    }
}

bool AllFell(const Particles* p) {
    for (const auto& particles : p->systems)
        for (const irr::scene::SParticle& q : particles)
            if (!(q.vector.Y < 0.0f) || !(q.pos.Y < 10.0f)) return false;
    return true;
}

void FreeParticles(Particles* p) {
    // This reference came from createGravityAffector and was never handed to the node, so it is
    // released here.
    p->gravity->drop();
    p->device->drop();
    delete p;
}

}  // namespace qv_bench_irrlicht
