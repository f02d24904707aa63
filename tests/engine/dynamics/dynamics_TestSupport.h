// Shared by the dynamics tests: the physics fixture with the job system and the rig passes running,
// lumps carrying box models, and spies for the delegates and attachments.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/physics_TestSupport.h"
#include "engine/system/jobs/qv_Jobs.h"

namespace qv_dynamics_test {

class DynamicsTest : public qv_physics_test::PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qv_Jobs_Init(2, 0);
        qv_DynRigs_Startup();
    }
    void TearDown() override {
        rigs.clear();
        qv_DynRigs_Shutdown();
        qv_Jobs_Shutdown();
        PhysicsTest::TearDown();
    }

    // A lump (owned by the fixture) holding a box model with these bounds, under an optional parent.
    QV::Lump* ModelLump(const qvBox& box, QV::Lump* parent = nullptr) {
        auto* lump = new QV::Lump("model");
        QV::Model* model = qv_Model_CreateBox("box", box, 0, nullptr);
        lump->SetObject(model);
        model->Release();
        if (parent) parent->AppendChild(lump);
        else lumps.push_back(lump);
        return lump;
    }

    std::vector<std::unique_ptr<qvDynRig>> rigs;  // destroyed before the lumps
};

// Records what happens to a simple object, and whether its body still had its lump at the time.
class SpyObjectDelegate : public qvIDynSimpleObjectDelegate {
public:
    void OnActivated(qvPhysicsObject*) override { events.push_back("activated"); }
    void OnDeactivated(qvPhysicsObject* body) override {
        events.push_back(body->lump ? "deactivated on lump" : "deactivated off lump");
    }
    void OnTeleported(qvPhysicsObject*) override { events.push_back("teleported"); }
    std::vector<std::string> events;
};

// An attachment that logs its calls into a shared log, named by a letter.
class SpyAttachment : public qvDynRigAttachment {
public:
    SpyAttachment(char name, std::vector<std::string>* log, int record_size = 0)
        : m_name(name), m_log(log), m_record_size(record_size) {}
    ~SpyAttachment() override { Log("deleted"); }
    void Prerender() override { ++prerenders; }
    void PrerenderNonPeer() override { ++nonPeer; }
    void ProcessDynamics() override {
        processed.fetch_add(1);
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(m_thread_lock);
        threads.push_back(me);
    }
    void BindControls() override { Log("bind"); }
    void Detach() override { Log("detach"); }
    void HandleCommand(const char* command) override { Log(command); }
    void CreateRecordedState() override { Log("record"); }
    void ReleaseRecordedState() override { Log("release"); }
    int GetRecordSize() override { return m_record_size; }
    void WriteRecord(std::uint8_t* bytes) override {
        for (int i = 0; i < m_record_size; ++i) bytes[i] = static_cast<std::uint8_t>(m_name + i);
    }
    void ReadRecord(const std::uint8_t* bytes) override { read.assign(bytes, bytes + m_record_size); }

    std::atomic<int> prerenders{0};
    std::atomic<int> nonPeer{0};
    std::atomic<int> processed{0};
    std::vector<std::thread::id> threads;
    std::vector<std::uint8_t> read;

private:
    void Log(const std::string& what) {
        if (m_log) m_log->push_back(std::string(1, m_name) + " " + what);
    }
    char m_name;
    std::vector<std::string>* m_log;
    int m_record_size;
    std::mutex m_thread_lock;
};

}  // namespace qv_dynamics_test
