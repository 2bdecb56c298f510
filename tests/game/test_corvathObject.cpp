// ctest-process: shared
// zadCorvathObject: orientation, movement, auto-levelling, bounds, view cone, interpolation,
// group links, path nodes, the cone target search, the sound record and the save format, on
// levels loaded by the real loader.
#include "support/corvathObjectHelpers.h"

#include "core/archive.h"
#include "core/interpolants.h"
#include "game/corvathGame.h"
#include "game/level/corvathPickup.h"
#include "game/level/corvathWater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using namespace zadTest;

namespace {

class CorvathObjectTest : public LevelObjectTest {};

void ExpectQuat(const zadQuat& q, float x, float y, float z, float w, float eps = 1e-6f)
{
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
    EXPECT_NEAR(q.w, w, eps);
}

void ExpectVec(const zadVec3& v, float x, float y, float z, float eps = 1e-4f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

TEST_F(CorvathObjectTest, ConstructionSetsTheDefaults)
{
    zadCorvathObject* o = new zadCorvathObject();
    EXPECT_EQ(o->m_radius, 75.0f);
    ExpectVec(o->m_bounds.min, -75, -75, -75, 0);
    ExpectVec(o->m_bounds.max, 75, 75, 75, 0);
    ExpectQuat(o->m_orientation, 0, 0, 0, 1, 0);
    EXPECT_EQ(o->m_shield, 128.0f);
    EXPECT_EQ(o->m_hull, 128.0f);
    EXPECT_EQ(o->m_autoLevelFactor, 1.0f);
    EXPECT_EQ(o->m_objectFlags, 0x40);
    EXPECT_FALSE(o->m_bAlive);
    EXPECT_EQ(o->m_loopSound.m_pOwner, o);
    for (int32 i = 0; i < zadCorvathObject::kMaxGroupLinks; ++i) {
        EXPECT_EQ(o->m_groupNumbers[i], 0);
        EXPECT_TRUE(o->m_groupLinks[i].IsEmpty());
        EXPECT_EQ(o->m_groupLinks[i].Owner(), o);
    }
    EXPECT_STREQ(o->GetClass()->GetName(), "zadCorvathObject");
    EXPECT_STREQ(o->GetClass()->GetParent()->GetName(), "zadActor");
}

TEST_F(CorvathObjectTest, RotateAndThrustMoveAlongThePreviousAxes)
{
    LoadRow(2);
    zadCorvathObject* o = Make<zadCorvathObject>({0, 0, 0}, 0);
    o->m_autoLevelFactor = 0.0f;
    o->Rotate(0, 0, 0);
    ExpectQuat(o->m_orientation, 0, 0, 0, 1, 0);

    // A yaw of 90 degrees with forward thrust: the move follows the old forward axis (+Y).
    o->m_thrust = zadVec3(0, 10, 0);
    o->Rotate(zadMath::HALF_PI, 0, 0);
    ExpectVec(o->m_move, 0, 10, 0);
    // Now the forward row is the turned one: the next call moves along it.
    const zadVec3 forward(o->m_rotation.m[1][0], o->m_rotation.m[1][1], o->m_rotation.m[1][2]);
    o->Rotate(0, 0, 0);
    ExpectVec(o->m_move, forward.x * 10, forward.y * 10, forward.z * 10);
    EXPECT_NEAR(std::fabs(forward.x), 1.0f, 1e-5f);

    // Strafe and lift go along rows 0 and 2; a pending rotation is applied once and reset.
    o->SetOrientation(zadQuat());
    o->m_thrust = zadVec3(3, 0, -2);
    o->m_pendingRotation = zadQuat::FromComponents(0, 0, std::sin(0.25f), std::cos(0.25f));
    o->SetOrientation(zadQuat());
    ExpectVec(o->m_move, 3, 0, -2);
    ExpectQuat(o->m_orientation, 0, 0, std::sin(0.25f), std::cos(0.25f));
    ExpectQuat(o->m_pendingRotation, 0, 0, 0, 1, 0);
    // The inverse matrix undoes the rotation.
    const zadMatrix product = o->m_rotation * o->m_invRotation;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
        }
    }
}

TEST_F(CorvathObjectTest, AutoLevelDeadZonesAndFactors)
{
    LoadRow(2); // up vector (0, 0, 1)
    zadCorvathObject* o = Make<zadCorvathObject>({0, 0, 0}, 0);
    // Rolled by 0.5 about the forward (Y) axis, pitched a little.
    const auto rolled = [] {
        zadQuat q = CorvathObject_Hamilton(zadQuat::FromComponents(0, std::sin(0.25f), 0, std::cos(0.25f)),
                                           zadQuat::FromComponents(std::sin(0.1f), 0, 0, std::cos(0.1f)));
        return q;
    };
    o->m_orientation = rolled();
    o->UpdateAutoLevel(1.0f);
    const float full = o->m_autoLevelRoll;
    EXPECT_NE(full, 0.0f);
    struct Case {
        float factor;
        float expected;
    };
    for (const Case& c : {Case{3.0f, full}, Case{-3.0f, full}, Case{-0.5f, -0.5f * full}, Case{0.5f, 0.5f * full}}) {
        SCOPED_TRACE(c.factor);
        o->m_orientation = rolled();
        o->UpdateAutoLevel(c.factor);
        EXPECT_FLOAT_EQ(o->m_autoLevelRoll, c.expected);
    }
    // The forward axis within 5 degrees of up, or beyond 175: exactly 0.
    for (float pitch : {zadMath::HALF_PI - 0.08f, -(zadMath::HALF_PI - 0.08f)}) {
        SCOPED_TRACE(pitch);
        o->m_autoLevelRoll = 5.0f;
        o->m_orientation =
            CorvathObject_Hamilton(zadQuat::FromComponents(0, std::sin(0.25f), 0, std::cos(0.25f)),
                                   zadQuat::FromComponents(std::sin(pitch / 2), 0, 0, std::cos(pitch / 2)));
        o->UpdateAutoLevel(1.0f);
        EXPECT_EQ(o->m_autoLevelRoll, 0.0f);
    }
    // Factor 0 switches the levelling off: the last roll stays.
    o->m_autoLevelRoll = 0.25f;
    o->m_autoLevelFactor = 0.0f;
    o->SetOrientation(rolled());
    EXPECT_EQ(o->m_autoLevelRoll, 0.25f);
}

// An object that keeps its orientation reuses its angles and levelling roll; they must stay what
// a fresh object makes from the same state when the orientation, the room's up vector or the
// factor change, or when another writer set the roll or the angles in between.
// An object turned to the same orientation again (one at rest) keeps what it made; every input
// that changes, and anything written over its results, must give what a fresh object makes from
// the same state. Steps repeat so that the kept results are taken over.
TEST_F(CorvathObjectTest, AKeptOrientationGivesWhatAFreshObjectMakes)
{
    LoadRow(2);
    zadCorvathObject* kept = Make<zadCorvathObject>({0, 0, 0}, 0);
    const zadQuat tilted = CorvathObject_Hamilton(zadQuat::FromComponents(0, std::sin(0.25f), 0, std::cos(0.25f)),
                                                  zadQuat::FromComponents(std::sin(0.1f), 0, 0, std::cos(0.1f)));
    const zadQuat turned = zadQuat::FromComponents(0, 0, std::sin(0.4f), std::cos(0.4f));
    const zadQuat nudge = zadQuat::FromComponents(std::sin(0.05f), 0, 0, std::cos(0.05f));
    struct Step {
        const char* what;
        zadQuat orientation;
        zadVec3 up;
        float factor;
        bool overwrite = false; // the results written by someone else first
        zadQuat pending = zadQuat();
        zadVec3 thrust = zadVec3(0, 0, 0);
    };
    const zadVec3 z(0, 0, 1), slanted(0, 0.6f, 0.8f);
    const Step steps[] = {
        {"first", tilted, z, 1.0f},
        {"same", tilted, z, 1.0f},
        {"same, kept", tilted, z, 1.0f},
        {"overwritten", tilted, z, 1.0f, true},
        {"other up", tilted, slanted, 1.0f},
        {"other up again", tilted, slanted, 1.0f},
        {"other factor", tilted, slanted, 0.5f},
        {"other factor again", tilted, slanted, 0.5f},
        {"no factor", tilted, slanted, 0.0f},
        {"no factor again", tilted, slanted, 0.0f},
        {"no factor, other up", tilted, z, 0.0f},
        {"no factor, overwritten", tilted, z, 0.0f, true},
        {"factor back", tilted, z, 1.0f},
        {"factor back again", tilted, z, 1.0f},
        {"thrust", tilted, z, 1.0f, false, zadQuat(), zadVec3(0, 5, -2)},
        {"thrust again", tilted, z, 1.0f, false, zadQuat(), zadVec3(0, 5, -2)},
        {"thrust, overwritten", tilted, z, 1.0f, true, zadQuat(), zadVec3(1, 0, 0)},
        {"thrust gone", tilted, z, 1.0f},
        {"pending", tilted, z, 1.0f, false, nudge},
        {"pending gone", tilted, z, 1.0f},
        {"pending gone again", tilted, z, 1.0f},
        {"turned", turned, z, 1.0f},
        {"turned again", turned, z, 1.0f},
        {"back", tilted, z, 1.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Level().m_groups[0].m_up = step.up;
        zadCorvathObject* fresh = Make<zadCorvathObject>({0, 0, 0}, 0);
        // The move is made along the axes before the call: the fresh object starts from the same.
        fresh->m_rotation = kept->m_rotation;
        zadMatrix junk;
        junk.FromAxisAngle(1.0f, zadVec3(1, 0, 0));
        for (zadCorvathObject* o : {kept, fresh}) {
            o->m_autoLevelFactor = step.factor;
            o->m_autoLevelRoll = 0.0f;
            o->m_pendingRotation = step.pending;
            o->m_thrust = step.thrust;
            if (step.overwrite) {
                o->m_autoLevelRoll = 3.0f;
                o->m_yaw = o->m_pitch = 2.0f;
                o->m_move = zadVec3(7, 7, 7);
                o->m_orientation = turned;
                o->m_invRotation = junk;
                o->m_rotation = junk; // the axes of the move, on both
            }
            o->SetOrientation(step.orientation);
        }
        EXPECT_EQ(std::memcmp(&kept->m_orientation, &fresh->m_orientation, sizeof(zadQuat)), 0);
        EXPECT_EQ(std::memcmp(&kept->m_rotation, &fresh->m_rotation, sizeof(zadMatrix)), 0);
        EXPECT_EQ(std::memcmp(&kept->m_invRotation, &fresh->m_invRotation, sizeof(zadMatrix)), 0);
        EXPECT_EQ(std::memcmp(&kept->m_move, &fresh->m_move, sizeof(zadVec3)), 0);
        EXPECT_EQ(std::memcmp(&kept->m_pendingRotation, &fresh->m_pendingRotation, sizeof(zadQuat)), 0);
        EXPECT_EQ(std::memcmp(&kept->m_autoLevelRoll, &fresh->m_autoLevelRoll, sizeof(float)), 0);
        EXPECT_EQ(kept->m_yaw, fresh->m_yaw);
        EXPECT_EQ(kept->m_pitch, fresh->m_pitch);
    }
}

TEST_F(CorvathObjectTest, BoundsViewConeAndInterpolation)
{
    LoadRow(2);
    zadCorvathObject* o = Make<zadCorvathObject>({0, 0, 0}, 0, 75.0f);
    o->m_move = zadVec3(0, 0, 0);
    o->UpdateBounds();
    ExpectVec(o->m_bounds.min, -75, -75, -75, 1e-4f);
    ExpectVec(o->m_bounds.max, 76, 76, 76, 1e-4f);
    o->m_move = zadVec3(-10, 5, 0);
    o->UpdateBounds();
    ExpectVec(o->m_bounds.min, -86, -75, -75, 1e-4f);
    ExpectVec(o->m_bounds.max, 75, 81, 76, 1e-4f);

    EXPECT_TRUE(o->IsInViewCone({0, -500, 0}, 1.0f)); // behind, but no cone
    EXPECT_TRUE(o->IsInViewCone({10, 500, 0}, 0.9f));
    EXPECT_FALSE(o->IsInViewCone({0, -500, 0}, 0.9f));
    EXPECT_FALSE(o->IsInViewCone({500, 1, 0}, 0.9f));

    zadLinkList<zadInterpolantBase>& managed = InterpolantManagerLocal().m_interpolants;
    const zadLinkList<zadInterpolantBase>* lastBefore = managed.Prev();
    zadCorvathObject* never = Make<zadCorvathObject>({0, 0, 0}, 0);
    never->Remove(); // never interpolated: the list is untouched
    EXPECT_EQ(managed.Prev(), lastBefore);
    o->StartInterpolation();
    EXPECT_EQ(o->m_objectFlags & zadCorvathObject::kFlagInterpolated, zadCorvathObject::kFlagInterpolated);
    EXPECT_EQ(managed.Prev(), &o->m_originInterpolant.m_node);
    EXPECT_EQ(managed.Prev()->Prev(), &o->m_rotationInterpolant.m_node);
    EXPECT_EQ(o->m_originInterpolant.m_pRefValue, &o->m_origin);
    o->Remove();
    EXPECT_EQ(managed.Prev(), lastBefore);
    EXPECT_TRUE(o->m_originInterpolant.m_node.IsEmpty());
    EXPECT_EQ(o->m_objectFlags & zadCorvathObject::kFlagInterpolated, zadCorvathObject::kFlagInterpolated);
    EXPECT_EQ(o->CountGroupLinks(), 0);
    EXPECT_EQ(o->m_loopSound.m_pOwner, nullptr);
    EXPECT_TRUE(o->IsRemoved());
}

TEST_F(CorvathObjectTest, LinkToGroupsFollowsVisiblePortalsOnceAndStopsAtEight)
{
    // Ten rooms in a row; an object whose bounds reach across every portal.
    LoadRow(10);
    zadCorvathObject* wide = new zadCorvathObject();
    wide->m_group = 0;
    wide->m_bounds = zadBBox({-200, -60, -60}, {2000, 60, 60});
    wide->LinkToGroups();
    // Room 0 sees only room 1: room 2 is not followed, although room 1 sees it.
    EXPECT_EQ(wide->CountGroupLinks(), 2);
    EXPECT_EQ(wide->m_groupNumbers[1], 1);
    EXPECT_EQ(wide->m_groupNumbers[2], -1);

    // Every room sees every other: the walk links 8 groups depth first and stops.
    for (uint64 g = 0; g < Level().m_groups.Length(); ++g) {
        for (uint32 h = 0; h < 10; ++h) {
            Level().m_groups[g].m_visibleGroups.Set(h);
        }
    }
    wide->m_group = 4;
    wide->LinkToGroups();
    const int32 expected[8] = {4, 3, 2, 1, 0, 5, 6, 7};
    for (int32 i = 0; i < 8; ++i) {
        EXPECT_EQ(wide->m_groupNumbers[i], expected[i]) << i;
    }
    EXPECT_TRUE(GroupObjects(8).empty());
    EXPECT_EQ(GroupObjects(7).size(), 1u);

    // A group reached through two portals is linked once: room 1 has a second portal to 0.
    zadCorvathObject* twice = new zadCorvathObject();
    twice->m_group = 1;
    twice->m_bounds = zadBBox({50, -60, -60}, {150, 60, 60});
    Level().m_groups[1].m_portals[1].m_root.m_value = 0;
    Level().m_groups[1].m_portals[1].m_boundsMin = zadVec3(100, -50, -50);
    Level().m_groups[1].m_portals[1].m_boundsMax = zadVec3(100, 50, 50);
    twice->LinkToGroups();
    EXPECT_EQ(twice->CountGroupLinks(), 2);
    const std::vector<zadCorvathObject*> inZero = GroupObjects(0);
    EXPECT_EQ(std::count(inZero.begin(), inZero.end(), twice), 1);
    EXPECT_TRUE(zadCorvathObject::IsObjectInGroup(*twice, Level().m_groups[0]));
    const zadCorvathGroup* lists[1] = {&Level().m_groups[5]};
    EXPECT_FALSE(twice->IsInAnyGroup(lists, 1));
    twice->UnlinkGroups();
    EXPECT_TRUE(twice->IsInAnyGroup(lists, 1)); // in no group at all
}

// The rooms' pickup, water and traced-object lists hold exactly the pickups, water objects and
// objects a line can hit (background objects, enemies, ships, particle objects) of their object
// lists, in the same order, as objects link, move between rooms, link again in place, are
// removed and are restored from a save; the iterator over the rooms a room sees walks them in the
// order of its walk of every object.
TEST_F(CorvathObjectTest, TheRoomsKindListsFollowTheirObjectLists)
{
    LoadRow(4);
    const auto kindList = [&](uint32 group, int32 kind) {
        std::vector<zadCorvathObject*> out;
        const zadLinkList<zadCorvathObject>& head = Level().m_groups[group].m_kindLists[kind];
        for (const zadLinkList<zadCorvathObject>* n = head.Next(); n != &head; n = n->Next()) {
            out.push_back(n->Owner());
        }
        return out;
    };
    std::vector<const zadRuntimeClass*> classes[zadCorvathGroup::kNumKindLists];
    classes[zadCorvathGroup::kKindPickups] = {&zadCorvathPickup::StaticClass()};
    classes[zadCorvathGroup::kKindWater] = {&zadCorvathWater::StaticClass()};
    classes[zadCorvathGroup::kKindTraced] = {&zadCorvathBGObject::StaticClass(), &zadCorvathEnemy::StaticClass(),
                                             &zadPuppet::StaticClass(), &zadCorvathParticleObject::StaticClass()};
    const auto isOfKind = [&](zadCorvathObject* object, int32 kind) {
        return std::any_of(classes[kind].begin(), classes[kind].end(),
                           [&](const zadRuntimeClass* cls) { return object->IsA(cls); });
    };
    const auto expectMirrors = [&](const char* step) {
        for (uint32 g = 0; g < 4; ++g) {
            for (int32 kind = 0; kind < zadCorvathGroup::kNumKindLists; ++kind) {
                std::vector<zadCorvathObject*> expected;
                for (zadCorvathObject* object : GroupObjects(g)) {
                    if (isOfKind(object, kind)) {
                        expected.push_back(object);
                    }
                }
                EXPECT_EQ(kindList(g, kind), expected) << step << ": room " << g << ", list " << kind;
                std::vector<zadCorvathObject*> walked, walkedKind;
                zadCorvathGroupObjectIterator every(Level().m_groups[g]);
                for (zadCorvathObject* object = every.Next(); object != nullptr; object = every.Next()) {
                    if (isOfKind(object, kind)) {
                        walked.push_back(object);
                    }
                }
                zadCorvathGroupObjectIterator ofKind(Level().m_groups[g], kind);
                for (zadCorvathObject* object = ofKind.Next(); object != nullptr; object = ofKind.Next()) {
                    walkedKind.push_back(object);
                }
                EXPECT_EQ(walkedKind, walked) << step << ": the walk from room " << g << ", list " << kind;
            }
        }
    };
    // Room g spans x from 200 g - 100 to 200 g + 100; a radius of 60 at x 270 reaches through the
    // portal at 300 into room 2.
    Make<zadCorvathObject>({0, 0, 0}, 0);
    zadCorvathPickup* wide = Make<zadCorvathPickup>({270, 0, 0}, 1, 60.0f);
    zadCorvathWater* water = Make<zadCorvathWater>({400, 0, 0}, 2);
    zadCorvathPickup* second = Make<zadCorvathPickup>({200, 0, 0}, 1);
    Make<zadCorvathObject>({210, 0, 0}, 1, 60.0f);
    zadCorvathWater* pool = Make<zadCorvathWater>({230, 0, 0}, 1, 80.0f);
    zadCorvathEnemy* enemy = Make<zadCorvathEnemy>({280, 0, 0}, 1, 40.0f);
    zadCorvathBGObject* bg = Make<zadCorvathBGObject>({180, 0, 0}, 1);
    Make<zadCorvathObject>({190, 0, 0}, 1);
    zadPuppet* ship = Make<zadPuppet>({220, 0, 0}, 1);
    zadCorvathParticleObject* mine = Make<zadCorvathParticleObject>({400, 0, 0}, 2);
    ASSERT_EQ(wide->CountGroupLinks(), 2);
    ASSERT_EQ(enemy->CountGroupLinks(), 2);
    EXPECT_EQ(kindList(2, zadCorvathGroup::kKindPickups), std::vector<zadCorvathObject*>{wide});
    EXPECT_EQ(kindList(1, zadCorvathGroup::kKindWater), std::vector<zadCorvathObject*>{pool});
    EXPECT_EQ(kindList(2, zadCorvathGroup::kKindWater), std::vector<zadCorvathObject*>{water});
    EXPECT_EQ(kindList(1, zadCorvathGroup::kKindTraced), (std::vector<zadCorvathObject*>{enemy, bg, ship}));
    EXPECT_EQ(kindList(2, zadCorvathGroup::kKindTraced), (std::vector<zadCorvathObject*>{enemy, mine}));
    expectMirrors("linked");

    // Moving between rooms, and linking again in place (to the lists' ends).
    wide->m_origin = zadVec3(600, 0, 0);
    wide->UpdateBounds();
    wide->SetGroup(3);
    second->LinkToGroups();
    EXPECT_EQ(kindList(1, zadCorvathGroup::kKindPickups), std::vector<zadCorvathObject*>{second});
    enemy->LinkToGroups();
    bg->LinkToGroups();
    EXPECT_EQ(kindList(1, zadCorvathGroup::kKindTraced), (std::vector<zadCorvathObject*>{ship, enemy, bg}));
    EXPECT_EQ(kindList(2, zadCorvathGroup::kKindTraced), (std::vector<zadCorvathObject*>{mine, enemy}));
    ship->m_origin = zadVec3(600, 0, 0);
    ship->UpdateBounds();
    ship->SetGroup(3);
    expectMirrors("moved");

    // Removed.
    water->Remove();
    second->Remove();
    enemy->Remove();
    EXPECT_TRUE(kindList(1, zadCorvathGroup::kKindPickups).empty());
    EXPECT_TRUE(kindList(2, zadCorvathGroup::kKindWater).empty());
    EXPECT_EQ(kindList(2, zadCorvathGroup::kKindTraced), std::vector<zadCorvathObject*>{mine});
    expectMirrors("removed");

    // Restored from a save: a load leaves the links to InitTransientData.
    zadCorvathPickup* restored = new zadCorvathPickup();
    restored->m_origin = zadVec3(0, 0, 0);
    restored->m_group = 0;
    restored->m_actorFlags |= zadActor::kFlagRestored;
    EXPECT_TRUE(kindList(0, zadCorvathGroup::kKindPickups).empty());
    restored->InitTransientData();
    EXPECT_EQ(kindList(0, zadCorvathGroup::kKindPickups), std::vector<zadCorvathObject*>{restored});
    expectMirrors("restored");
    zadCorvathBGObject* restoredBG = new zadCorvathBGObject();
    restoredBG->m_origin = zadVec3(0, 0, 0);
    restoredBG->m_group = 0;
    restoredBG->UpdateBounds();
    restoredBG->m_actorFlags |= zadActor::kFlagRestored;
    // The link every restored object ends with (a background object first looks up its record).
    restoredBG->zadCorvathObject::InitTransientData();
    EXPECT_EQ(kindList(0, zadCorvathGroup::kKindTraced), std::vector<zadCorvathObject*>{restoredBG});
    expectMirrors("restored");
    pool->UnlinkGroups();
    restored->UnlinkGroups();
    wide->UnlinkGroups();
    for (zadCorvathObject* object : std::initializer_list<zadCorvathObject*>{bg, ship, mine, restoredBG}) {
        object->UnlinkGroups();
    }
    for (uint32 g = 0; g < 4; ++g) {
        for (int32 kind = 0; kind < zadCorvathGroup::kNumKindLists; ++kind) {
            EXPECT_TRUE(Level().m_groups[g].m_kindLists[kind].IsEmpty()) << g << ", list " << kind;
        }
    }
}

// Linking again puts the object at the ends of its rooms' lists, or leaves the lists as they are
// when it is still last in each with the same group and bounds; a changed group, changed bounds
// or an unlink in between link it anew.
TEST_F(CorvathObjectTest, LinkingAgainLeavesTheListsAsAFullRelinkWould)
{
    LoadRow(3);
    // a reaches through the portal at 300 into room 2; b stays in room 1.
    zadCorvathPickup* a = Make<zadCorvathPickup>({270, 0, 0}, 1, 60.0f);
    zadCorvathPickup* b = Make<zadCorvathPickup>({200, 0, 0}, 1);
    using Objects = std::vector<zadCorvathObject*>;
    const auto pickups = [&](uint32 group) {
        Objects out;
        const zadLinkList<zadCorvathObject>& head = Level().m_groups[group].m_kindLists[zadCorvathGroup::kKindPickups];
        for (const zadLinkList<zadCorvathObject>* n = head.Next(); n != &head; n = n->Next()) {
            out.push_back(n->Owner());
        }
        return out;
    };
    const zadBBox wideB({150, -50, -50}, {320, 50, 50});
    struct Case {
        const char* what;
        std::function<void()> step;
        Objects room1, room2;
    };
    const Case cases[] = {
        {"a again, behind b", [&] { a->LinkToGroups(); }, {b, a}, {a}},
        {"a again, last", [&] { a->LinkToGroups(); }, {b, a}, {a}},
        {"b again", [&] { b->LinkToGroups(); }, {a, b}, {a}},
        {"b wider", [&] { b->m_bounds = wideB; b->LinkToGroups(); }, {a, b}, {a, b}},
        {"b unlinked", [&] { b->UnlinkGroups(); }, {a}, {a}},
        {"b linked back", [&] { b->LinkToGroups(); }, {a, b}, {a, b}},
        {"a to room 2", [&] { a->m_group = 2; a->LinkToGroups(); }, {b, a}, {b, a}},
    };
    for (const Case& c : cases) {
        c.step();
        EXPECT_EQ(GroupObjects(1), c.room1) << c.what;
        EXPECT_EQ(GroupObjects(2), c.room2) << c.what;
        EXPECT_EQ(pickups(1), c.room1) << c.what;
        EXPECT_EQ(pickups(2), c.room2) << c.what;
    }
    EXPECT_EQ(a->m_groupNumbers[0], 2);
}

TEST_F(CorvathObjectTest, RaiseAboveFloorPutsTheObject75AboveTheFloor)
{
    LoadRow(3);
    zadCorvathObject* o = Make<zadCorvathObject>({250, 0, 0}, 0); // origin in room 1, group says 0
    ASSERT_TRUE(o->RaiseAboveFloor());
    EXPECT_EQ(o->m_group, 1);
    ExpectVec(o->m_origin, 250, 0, 75, 0);
    zadCorvathObject* outside = Make<zadCorvathObject>({0, 0, 5000}, 0);
    EXPECT_FALSE(outside->RaiseAboveFloor());
}

TEST_F(CorvathObjectTest, NearestNodeTiesSightAndTheLastQualifyingLink)
{
    LoadRow(2);
    zadCorvathNodeManager& nodes = Level().m_nodeManager;
    nodes.m_nodes.Init(5);
    const zadVec3 positions[5] = {{50, 0, 0}, {-50, 0, 0}, {0, 0, 500}, {20, 0, 0}, {10, 0, 0}};
    for (int32 i = 0; i < 5; ++i) {
        nodes.m_nodes[uint64(i)].m_index = i;
        nodes.m_nodes[uint64(i)].m_position = positions[i];
        nodes.m_nodes[uint64(i)].m_linkMask = 1;
    }
    zadCorvathObject* o = Make<zadCorvathObject>({0, 0, 0}, 0);
    o->m_nodeMask = 1;
    o->FindNearestNode(); // not loaded: nothing
    EXPECT_EQ(o->m_pNearestNode, nullptr);
    nodes.m_bLoaded = true;
    nodes.m_nodes[3].m_linkMask = 2; // another mask
    nodes.m_nodes[4].m_flags = zadCorvathPathNode::kFlagDisabled;
    o->FindNearestNode();
    EXPECT_EQ(o->m_pNearestNode, &nodes.m_nodes[4]); // disabled nodes count here
    nodes.m_nodes[4].m_linkMask = 2;
    o->FindNearestNode();
    EXPECT_EQ(o->m_pNearestNode, &nodes.m_nodes[0]); // a tie: the first in array order

    // Nothing in sight (behind the ceiling) keeps the old node.
    zadCorvathPathNode* before = o->m_pNearestNode;
    nodes.m_nodes[0].m_linkMask = 0;
    nodes.m_nodes[1].m_linkMask = 0;
    o->FindNearestNode();
    EXPECT_EQ(o->m_pNearestNode, before);

    // Update: links nearer than the current node; the last qualifying one wins, and leaving the
    // mask records the previous node.
    o->m_origin = zadVec3(0, 0, 0);
    o->m_pNearestNode = &nodes.m_nodes[0];
    nodes.m_nodes[0].m_linkMask = 1;
    nodes.m_nodes[4].m_flags = 0;
    nodes.m_nodes[0].m_links.Push(&nodes.m_nodes[4]); // 10 away, other mask
    nodes.m_nodes[0].m_links.Push(&nodes.m_nodes[2]); // farther
    nodes.m_nodes[0].m_links.Push(&nodes.m_nodes[3]); // 20 away, last qualifying
    o->UpdateNearestNode();
    EXPECT_EQ(o->m_pNearestNode, &nodes.m_nodes[3]);
    EXPECT_EQ(o->m_pPrevNode, &nodes.m_nodes[0]);
}

TEST_F(CorvathObjectTest, TargetInConeClassRuleConeZeroAndOrder)
{
    LoadRow(3);
    zadPuppet* seeker = Make<zadPuppet>({0, 0, 0}, 0);
    zadCorvathObject* seekerPlain = Make<zadCorvathObject>({0, 0, 0}, 0);
    ScriptedEnemy* enemy = Make<ScriptedEnemy>({60, 5, 0}, 0);
    zadPuppet* ship = Make<zadPuppet>({80, 80, 0}, 0);
    Make<zadCorvathObject>({90, 0, 0}, 0); // neither a ship nor an enemy
    const zadVec3 ahead(1, 0, 0);

    // A ship's search takes active enemies; an inactive enemy is passed over.
    EXPECT_EQ(seeker->FindTargetInCone(0, {0, 0, 0}, ahead, 1.0f, nullptr), ship);
    enemy->m_state = zadCorvathEnemy::STATE_ACTIVE;
    zadVec3 dir;
    EXPECT_EQ(seeker->FindTargetInCone(0, {0, 0, 0}, ahead, 1.0f, &dir), enemy);
    EXPECT_NEAR(dir.x, 0.996f, 1e-2f);
    // Another seeker never targets enemies.
    EXPECT_EQ(seekerPlain->FindTargetInCone(0, {0, 0, 0}, ahead, 1.0f, nullptr), ship);
    // A narrow cone leaves the ship out; cone 0 switches the cone off.
    EXPECT_EQ(seekerPlain->FindTargetInCone(0, {0, 0, 0}, ahead, 0.1f, &dir), nullptr);
    ExpectVec(dir, 1, 0, 0, 0);
    EXPECT_EQ(seekerPlain->FindTargetInCone(0, {0, 0, 0}, ahead, 0.0f, nullptr), ship);
    // Nothing behind is taken, and a hidden candidate is passed over.
    EXPECT_EQ(seekerPlain->FindTargetInCone(0, {0, 0, 0}, {-1, 0, 0}, 0.0f, nullptr), nullptr);
    ship->m_actorFlags |= zadActor::kFlagHidden;
    EXPECT_EQ(seekerPlain->FindTargetInCone(0, {0, 0, 0}, ahead, 0.0f, nullptr), nullptr);
    ship->m_actorFlags = 0;
    // Order: a later candidate must be both better aligned and nearer.
    zadPuppet* nearButWide = Make<zadPuppet>({30, 40, 0}, 0);
    EXPECT_EQ(seekerPlain->FindTargetInCone(0, {0, 0, 0}, ahead, 0.0f, nullptr), ship);
    zadPuppet* nearAndAligned = Make<zadPuppet>({30, 1, 0}, 0);
    EXPECT_EQ(seekerPlain->FindTargetInCone(0, {0, 0, 0}, ahead, 0.0f, nullptr), nearAndAligned);
    EXPECT_NE(nearButWide, nullptr);
}

TEST_F(CorvathObjectTest, SoundRecordLoopsReplaceOneShotsLeaveItAndUpdateRestarts)
{
    LoadRow(2);
    zadCorvathObject* o = Make<zadCorvathObject>({0, 0, 0}, 0);
    zadCorvathObjectSound& s = o->m_loopSound;
    s.Play(12, 1.0f, 0.5f, 3); // loops (index >= 10 in the fake)
    EXPECT_EQ(s.m_channel, 101u);
    EXPECT_EQ(s.m_playFlags, 7);
    s.Play(13, 1.0f, 0.5f, 0); // replaces: the first channel is stopped first
    EXPECT_EQ(s.m_channel, 102u);
    EXPECT_EQ(s.m_shaderIndex, 13);
    s.Play(2, 1.0f, 0.5f, 1); // a one-shot: the record stays
    EXPECT_EQ(s.m_channel, 102u);
    EXPECT_EQ(s.m_shaderIndex, 13);
    EXPECT_EQ(m_sfx.calls, (std::vector<std::string>{"play 12 flags 7 owned", "stop 101", "play 13 flags 1 owned",
                                                     "play 2 flags 2 owned"}));
    m_sfx.calls.clear();
    o->Tick(); // still playing: nothing
    m_sfx.lostChannel = 102;
    o->Tick(); // lost: started again (channel 103 went to the one-shot)
    EXPECT_EQ(s.m_channel, 104u);
    s.PlayNamed("hum", -1.0f, 1.0f, 0);
    EXPECT_STREQ(s.m_shaderName.c_str(), "hum");
    m_sfx.lostChannel = s.m_channel;
    o->Tick();
    EXPECT_EQ(m_sfx.calls,
              (std::vector<std::string>{"play 13 flags 1 owned", "stop 104", "play hum flags 1", "play hum flags 1"}));
    // A removed object's record has no owner and is never restarted.
    m_sfx.calls.clear();
    m_sfx.lostChannel = s.m_channel;
    o->Remove();
    o->Tick();
    EXPECT_TRUE(m_sfx.calls.empty());
    s.Stop();
    EXPECT_FALSE(s.m_bPlaying);
    EXPECT_EQ(s.m_channel, 0u);
}

// The object's 43 blocks in save order, with fixed values.
zadCorvathObject* MakeSaved(zadCorvathNodeManager& nodes)
{
    zadCorvathObject* o = new zadCorvathObject();
    o->m_origin = zadVec3(105, 2, 3);
    o->m_actorTicks = 7;
    o->m_radius = 20.0f;
    o->m_group = 1;
    o->m_orientation = zadQuat::FromComponents(0, 0, 0.6f, 0.8f);
    o->m_move = zadVec3(4, 5, 6);
    o->m_shield = 50.0f;
    o->m_velocity = zadVec3(-1, 0, 1);
    o->m_bAlive = true;
    o->m_nodeMask = 5;
    o->m_loopSound.m_channel = 77;
    o->m_loopSound.m_shaderName = "hum";
    o->m_loopSound.m_bPlaying = true;
    o->m_loopSound.m_playFlags = 3;
    o->m_pNearestNode = &nodes.m_nodes[1];
    o->UpdateBounds();
    o->LinkToGroups();
    return o;
}

TEST_F(CorvathObjectTest, SaveWritesTheGoldenBlocksAndRoundTrips)
{
    LoadRow(3);
    zadCorvathNodeManager& nodes = Level().m_nodeManager;
    nodes.m_bLoaded = true;
    nodes.m_nodes.Init(2);
    nodes.m_nodes[1].m_index = 1;
    zadCorvathObject* o = MakeSaved(nodes);
    zadArchive archive;
    archive.Create();
    o->Save(archive);
    ASSERT_EQ(archive.GetBlockCount(), 43);
    const int32 sizes[43] = {12, 12, 4,  4,  4,  4,  2,  4, 4, 4, 4, 4, 4, 4, 24, 16, 4, 12, 12, 4, 4, 4,
                             4,  12, 16, 12, 64, 64, 64, 4, 4, 4, 0, 4, 4, 4, 4,  4,  4, 4,  4,  0, 0};
    const void* base = nullptr;
    int32 total = 0;
    archive.GetData(&base, &total);
    auto blockInt = [&](int block) {
        int32 v;
        std::memcpy(&v, archive.GetBlock(base, block), 4);
        return v;
    };
    for (int b = 0; b < 43; ++b) {
        int32 size = 0;
        archive.GetBlock(b, &size);
        if (sizes[b] != 0) {
            EXPECT_EQ(size, (sizes[b] + 7) / 8 * 8) << "block " << b + 1;
        }
    }
    EXPECT_EQ(blockInt(11), 7);    // actor ticks
    EXPECT_EQ(blockInt(16), 1);    // group
    EXPECT_EQ(blockInt(29), 1);    // alive
    EXPECT_EQ(blockInt(30), 0x40); // object flags
    EXPECT_EQ(blockInt(31), 5);    // node mask
    EXPECT_EQ(blockInt(33), 1);    // the 8 group numbers: 1, 0, then free
    EXPECT_EQ(blockInt(34), 0);
    EXPECT_EQ(blockInt(35), -1);
    // The sound record and the nodes are nested archives.
    zadArchive sound(const_cast<void*>(archive.GetBlock(base, 32)), archive.GetBlock(33) - archive.GetBlock(32));
    EXPECT_EQ(sound.GetBlockCount(), 8);
    zadArchive node(const_cast<void*>(archive.GetBlock(base, 41)), archive.GetBlock(42) - archive.GetBlock(41));
    ASSERT_EQ(node.GetBlockCount(), 1);
    int32 index = 0;
    node >> index;
    EXPECT_EQ(index, 1);

    // Round trip into a fresh object; InitTransientData re-links its groups.
    zadCorvathObject* back = new zadCorvathObject();
    zadArchive reader(const_cast<void*>(base), total);
    back->Load(reader);
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_EQ(back->m_actorFlags & zadActor::kFlagRestored, zadActor::kFlagRestored);
    EXPECT_EQ(back->m_group, 1);
    ExpectVec(back->m_move, 4, 5, 6, 0);
    ExpectQuat(back->m_orientation, 0, 0, 0.6f, 0.8f, 0);
    // The node reference waits for the level's nodes.
    EXPECT_EQ(back->m_pNearestNode, nullptr);
    EXPECT_EQ(Archive_PendingPathNodeCount(), 1u);
    EXPECT_TRUE(nodes.ResolvePendingNodeRefs());
    EXPECT_EQ(back->m_pNearestNode, &nodes.m_nodes[1]);
    EXPECT_EQ(back->m_pPrevNode, nullptr);
    EXPECT_STREQ(back->m_loopSound.m_shaderName.c_str(), "hum");
    EXPECT_EQ(back->m_loopSound.m_channel, 77u);
    EXPECT_TRUE(back->m_loopSound.m_bPlaying);
    EXPECT_TRUE(back->m_bAlive);
    EXPECT_EQ(back->CountGroupLinks(), 2);
    EXPECT_TRUE(GroupObjects(1).size() == 1u);
    back->InitTransientData();
    EXPECT_EQ(GroupObjects(1).size(), 2u);
    EXPECT_EQ(back->m_groupNumbers[0], 1);
    zadArchive again;
    again.Create();
    back->Save(again);
    const void* againData = nullptr;
    int32 againSize = 0;
    again.GetData(&againData, &againSize);
    // The same bytes but the restored mark of the actor flags (block 13).
    ASSERT_EQ(againSize, total);
    EXPECT_EQ(
        std::memcmp(again.GetBlock(againData, 13), archive.GetBlock(base, 13), size_t(total - archive.GetBlock(13))),
        0);
}

TEST_F(CorvathObjectTest, LoadRefusesBadGroupsAndShortBlocksAndNullsBadNodes)
{
    LoadRow(3);
    zadCorvathNodeManager& nodes = Level().m_nodeManager;
    nodes.m_nodes.Init(2);
    nodes.m_nodes[1].m_index = 1;
    zadCorvathObject* o = MakeSaved(nodes);
    zadArchive good;
    good.Create();
    o->Save(good);
    const void* base = nullptr;
    int32 total = 0;
    good.GetData(&base, &total);
    std::string bytes(static_cast<const char*>(base), size_t(total));
    auto patchInt = [&](std::string& b, int block, int32 value) {
        std::memcpy(&b[size_t(good.GetBlock(block))], &value, 4);
    };
    struct Case {
        const char* name;
        int block;
        int32 value;
        bool refused;
    };
    for (const Case& c :
         {Case{"group outside the level", 16, 3, true}, Case{"negative group", 16, -1, true},
          Case{"link group outside the level", 36, 9, true}, Case{"link group below -1", 37, -2, true}}) {
        SCOPED_TRACE(c.name);
        std::string patched = bytes;
        patchInt(patched, c.block, c.value);
        zadCorvathObject* back = new zadCorvathObject();
        zadArchive reader(patched.data(), int32(patched.size()));
        back->Load(reader);
        EXPECT_EQ(reader.HasFailed(), c.refused);
        EXPECT_EQ(back->m_group, 0);
        back->Remove();
    }
    {
        // A node index the level does not have: the load goes on; resolving it gives null with a
        // warning.
        std::string patched = bytes;
        zadArchive node(const_cast<char*>(patched.data()) + good.GetBlock(41), good.GetBlock(42) - good.GetBlock(41));
        const int32 nested = node.GetBlock(0);
        const int32 bad = 5;
        std::memcpy(&patched[size_t(good.GetBlock(41) + nested)], &bad, 4);
        zadCorvathObject* back = new zadCorvathObject();
        back->m_pNearestNode = &nodes.m_nodes[0];
        zadArchive reader(patched.data(), int32(patched.size()));
        m_app.log.clear();
        back->Load(reader);
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(back->m_pNearestNode, &nodes.m_nodes[0]);
        EXPECT_FALSE(nodes.ResolvePendingNodeRefs());
        EXPECT_EQ(back->m_pNearestNode, nullptr);
        EXPECT_NE(m_app.log.find("no path node 5"), std::string::npos) << m_app.log;
    }
    {
        // A short block (the bounds as 12 bytes) and a missing tail refuse the load.
        zadArchive source(const_cast<void*>(base), total);
        // The first count blocks of the good save, block shortIndex cut to 12 bytes.
        auto copy = [&](int count, int shortIndex) {
            zadArchive out;
            out.Create();
            for (int b = 0; b < count; ++b) {
                int32 size = 0;
                const int32 at = source.GetBlock(b, &size);
                out.AddBlock(static_cast<const char*>(base) + at, b == shortIndex ? 12 : size);
            }
            return out;
        };
        for (zadArchive broken : {copy(43, 14), copy(40, -1)}) {
            zadCorvathObject* back = new zadCorvathObject();
            back->Load(broken);
            EXPECT_TRUE(broken.HasFailed());
        }
    }
}

} // namespace
