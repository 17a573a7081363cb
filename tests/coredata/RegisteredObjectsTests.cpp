#include <coredata/ManagedObject.h>
#include <coredata/RegisteredObjects.h>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using cd::ObjectID;
using cd::RegisteredObjects;

ObjectID idFor(std::int64_t key)
{
    static const auto* store = ObjectID::intern("store");
    static const auto* entity = ObjectID::intern("Entry");
    return ObjectID::permanent(store, entity, key);
}

// The map against a plain std::map through a long random walk of every change it knows, with
// keys from a small range so that probe runs collide, wrap around the table's end and get
// erased from the middle. After each step every key is looked up.
TEST(RegisteredObjectsTest, AgreesWithAPlainMapThroughRandomChanges)
{
    auto object = std::make_shared<cd::ManagedObject>();
    std::weak_ptr<cd::ManagedObject> dead;
    {
        auto gone = std::make_shared<cd::ManagedObject>();
        dead = gone;
    }
    RegisteredObjects map;
    std::map<std::int64_t, bool> model; // key -> whether its object lives
    std::mt19937 random(20261213);
    std::vector<std::int64_t> batch;
    for (int step = 0; step < 3000; ++step) {
        auto key = static_cast<std::int64_t>(random() % 300);
        switch (random() % 6) {
        case 0:
        case 1: {
            auto [entry, made] = map.tryEmplace(idFor(key));
            ASSERT_EQ(made, !model.count(key));
            ASSERT_EQ(entry->id, idFor(key));
            bool lives = random() % 4 != 0;
            entry->object = lives ? std::weak_ptr<cd::ManagedObject>(object) : dead;
            model[key] = lives;
            break;
        }
        case 2:
            ASSERT_EQ(map.erase(idFor(key)), model.erase(key) == 1);
            break;
        case 3: {
            // A fetch's appended entries: distinct keys not in the map, seen only once indexed.
            batch.clear();
            for (int i = 0; i < 40; ++i) {
                auto fresh = static_cast<std::int64_t>(random() % 300);
                if (!model.count(fresh) && std::find(batch.begin(), batch.end(), fresh) == batch.end())
                    batch.push_back(fresh);
            }
            for (auto fresh : batch) {
                map.appendUnindexed(idFor(fresh), object);
                model[fresh] = true;
            }
            if (!batch.empty()) {
                ASSERT_EQ(map.find(idFor(batch.front())), nullptr);
            }
            map.indexAppended();
            break;
        }
        case 4:
            if (random() % 8 == 0) {
                map.eraseIf([](const RegisteredObjects::Entry& entry) { return entry.object.expired(); });
                std::erase_if(model, [](const auto& item) { return !item.second; });
            }
            break;
        default:
            map.reserve(map.size() + random() % 200);
            break;
        }
        ASSERT_EQ(map.size(), model.size());
        for (std::int64_t probe = 0; probe < 300; ++probe) {
            const auto* entry = map.find(idFor(probe));
            ASSERT_EQ(entry != nullptr, model.count(probe) == 1) << "key " << probe << " at step " << step;
            if (entry) {
                ASSERT_EQ(entry->id, idFor(probe));
                ASSERT_EQ(!entry->object.expired(), model[probe]);
            }
        }
        std::size_t visited = 0;
        for (const auto& entry : map) {
            ASSERT_TRUE(model.count(entry.id.primaryKey()));
            ++visited;
        }
        ASSERT_EQ(visited, model.size());
    }
}

} // namespace
