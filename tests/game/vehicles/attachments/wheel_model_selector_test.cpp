// The wheel model selector: which threshold's model is shown for a value and for a remaining share, that
// one model hangs under the parent at a time (first among its children), and the reattachment of a model
// something took off; the lump list that resets its hierarchies' objects once after a change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "game/vehicles/attachments/WheelModelSelector.h"

namespace {

class WheelSelector : public ::testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<QV::Lump>("parent");
        other = std::make_unique<QV::Lump>("other");
        parent->AttachChild(other.get());
        // Added out of order: SortEntries puts them right.
        for (float threshold : {90.0f, 0.0f, 50.0f}) {
            models.push_back(std::make_unique<QV::Lump>(std::to_string(static_cast<int>(threshold)).c_str()));
            selector.AddEntry(models.back().get(), threshold);
        }
        selector.SetParent(parent.get());
        selector.SortEntries();
    }
    void TearDown() override {
        for (auto& model : models) {
            if (model->parent) model->Detach();
        }
        if (other->parent) other->Detach();
    }
    float Shown() const { return selector.GetCurrent() ? selector.GetCurrent()->percentage : -100.0f; }
    int AttachedModels() const {
        int n = 0;
        for (const auto& model : models) n += model->parent == parent.get() ? 1 : 0;
        return n;
    }

    std::unique_ptr<QV::Lump> parent, other;
    std::vector<std::unique_ptr<QV::Lump>> models;
    WheelModelSelector selector;
};

TEST_F(WheelSelector, AValuePicksTheHighestThresholdNotAboveIt) {
    EXPECT_EQ(selector.GetCurrent(), nullptr) << "sorting leaves none current";
    struct Case {
        float value, shown;
    };
    for (const Case& c : {Case{70.0f, 50.0f}, Case{-1.0f, 0.0f}, Case{95.0f, 90.0f}, Case{50.0f, 50.0f}}) {
        selector.SelectByValue(c.value);
        EXPECT_EQ(Shown(), c.shown) << c.value;
        EXPECT_EQ(AttachedModels(), 1) << "one model at a time, value " << c.value;
        EXPECT_EQ(parent->firstChild, selector.GetCurrent()->lump) << "hung first, value " << c.value;
    }
}

TEST_F(WheelSelector, ARemainingShareSelectsAheadOfTheWear) {
    struct Case {
        float value, full, shown;
    };
    // 40 of 100 -> 65 (the 50 model); 0 -> 105 capped at 100; 106 -> -1 taken as 0.
    for (const Case& c : {Case{40.0f, 100.0f, 50.0f}, Case{0.0f, 100.0f, 90.0f}, Case{106.0f, 100.0f, 0.0f}}) {
        selector.SelectByRemaining(c.value, c.full);
        EXPECT_EQ(Shown(), c.shown) << c.value << " of " << c.full;
    }
    selector.SelectByRemaining(10.0f, 0.0f);
    EXPECT_EQ(Shown(), 0.0f) << "a full value of 0 changes nothing";
}

TEST_F(WheelSelector, AnIndexAndAReattachmentHangTheirModel) {
    selector.SelectIndex(2);
    EXPECT_EQ(Shown(), 90.0f);
    selector.SelectIndex(7);
    EXPECT_EQ(Shown(), 90.0f) << "an index past the entries changes nothing";
    selector.SelectIndex(1);
    EXPECT_EQ(AttachedModels(), 1);
    // Something takes the shown model off: the first model comes back under the parent.
    models[2]->Detach();  // the 50 model
    selector.Reattach();
    EXPECT_EQ(models[1]->parent, parent.get()) << "the first (0) model";
    EXPECT_EQ(other->parent, parent.get()) << "the parent's other children stay";
}

TEST(WheelSelectorEmpty, NoEntriesSelectNothing) {
    WheelModelSelector selector;
    QV::Lump parent("parent");
    selector.SetParent(&parent);
    selector.SelectByValue(50.0f);
    selector.Reattach();
    EXPECT_EQ(selector.GetCurrent(), nullptr);
    EXPECT_EQ(parent.firstChild, nullptr);
}

// An object that counts the resets it is told of, in the order they come.
class ResetCounter : public QV::LumpObject {
public:
    explicit ResetCounter(std::vector<std::string>* log) : QV::LumpObject(2), m_log(log) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    void Notify(QV::Lump* lump) override { m_log->push_back(lump->name ? lump->name : "?"); }

private:
    std::vector<std::string>* m_log;
};

TEST(CWheelLumpListReset, AChangedListResetsEveryObjectOfItsHierarchiesOnce) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    const auto make = [&](const char* name, QV::Lump* parent, bool withObject) {
        lumps.push_back(std::make_unique<QV::Lump>(name));
        QV::Lump* lump = lumps.back().get();
        if (withObject) {
            auto* object = new ResetCounter(&log);
            lump->SetObject(object);
            object->Release();
        }
        if (parent) parent->AppendChild(lump);
        return lump;
    };
    QV::Lump* tyre = make("tyre", nullptr, true);
    QV::Lump* tread = make("tread", tyre, true);
    make("valve", tread, true);
    make("null", tyre, false);  // a lump without an object is passed over
    make("hub cap", tyre, true);
    QV::Lump* rim = make("rim", nullptr, true);
    QV::Lump* loose = make("loose", nullptr, true);  // never listed

    CWheelLumpList list;
    list.ResetObjects();
    EXPECT_TRUE(log.empty()) << "an empty list has nothing to reset";
    list.Add(tyre);
    list.Add(rim);
    list.Add(tyre);  // listed once
    list.Add(nullptr);
    ASSERT_EQ(list.GetRoots().size(), 2u);
    EXPECT_TRUE(list.IsChanged());
    list.ResetObjects();
    EXPECT_EQ(log, (std::vector<std::string>{"tyre", "tread", "valve", "hub cap", "rim"}));
    EXPECT_FALSE(list.IsChanged());

    log.clear();
    list.ResetObjects();
    EXPECT_TRUE(log.empty()) << "unchanged since: nothing is reset again";
    list.MarkChanged();
    list.Remove(tyre);
    list.ResetObjects();
    EXPECT_EQ(log, (std::vector<std::string>{"rim"}));
    (void)loose;

    for (auto it = lumps.rbegin(); it != lumps.rend(); ++it) {
        if ((*it)->parent) (*it)->Detach();
    }
}

}  // namespace
